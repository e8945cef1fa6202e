// Billboard.fx: Camera-facing billboards built from their encoded centre: turned, spinning, faded,
// tinted by the vertex colour and the billboard colour, and fogged.
// The Direct3D 11 renderer compiles it at run time with DX11, DX10 or DX10LEVEL9 defined (1) by the
// device's feature level and draws pass 0 of ColorTech; constants are set by name.


#if defined(DX11)
#define VERTEX_PROFILE vs_5_0
#define PIXEL_PROFILE ps_5_0
#elif defined(DX10)
#define VERTEX_PROFILE vs_4_0
#define PIXEL_PROFILE ps_4_0
#else
#define VERTEX_PROFILE vs_4_0_level_9_3
#define PIXEL_PROFILE ps_4_0_level_9_3
#endif

// Constants the library sets.
Texture2D nb_tex2D;
float4x4 nb_modelView;
float4x4 nb_modelViewProj;
float4x4 nb_billboard;
float4x4 nb_basis;
float4 nb_flipTCoordsAndFogDensity;
float4 nb_fogColor;
float4 nb_billboardColor;
float4 nb_fade;
float4 nb_outputScale;
float4 nb_noSpin;
float4 nb_forceDepth;

// Texture binding of the renderer: units 0 and 1 and the repeat switches of unit 0.
bool gTextureRepeatU = false;
bool gTextureRepeatV = false;
Texture2D gDiffuseMap;
Texture2D gDiffuseMap2;

struct VertexIn {
    float4 position : POSITION;
    float4 color : COLOR;
    float4 texCoord : TEXCOORD0;
};

struct VertexOut {
    float4 position : SV_POSITION;
    float4 tint : COLOR;
    float2 uv : TEXCOORD0;
    float premultiplied : TEXCOORD1;
};

SamplerState gWrap {
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = WRAP;
    AddressV = WRAP;
    AddressW = WRAP;
};

SamplerState gClamp {
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
    AddressW = CLAMP;
};

// The diffuse map with the repeat switches of the texture bound to unit 0.
float4 SampleDiffuse(float2 uv)
{
    float2 wrapped = float2(gTextureRepeatU ? frac(uv.x) : saturate(uv.x), gTextureRepeatV ? frac(uv.y) : saturate(uv.y));
    return gDiffuseMap.Sample(gClamp, wrapped);
}

// Vertices carry the billboard encoding: position.xyz the centre (local frame, turned into the
// world by nb_basis), position.w the atlas cell (0 the whole texture, 1 to 16 the cells of a 4 x 4
// atlas, row by row from the top left), colour the quad's colour (the lit colour of batched puffs),
// texCoord.x the half size (negative for a negative spin rate), texCoord.y minus the spin magnitude
// on the corners of negative x and plus it on the others, texCoord.z plus the angle on the corners
// of positive y and minus it on the others, texCoord.w the fade rate per second. Matrices are
// applied as row vectors times the matrix.
VertexOut VertexMain(VertexIn input)
{
    VertexOut output;
    // The corner from the signs of the encoding: x from the spin component, y from the angle.
    float cornerX = input.texCoord.y < 0.0 ? -1.0 : 1.0;
    float cornerY = input.texCoord.z < 0.0 ? -1.0 : 1.0;
    float halfSize = abs(input.texCoord.x);
    float spinRate = input.texCoord.x < 0.0 ? -abs(input.texCoord.y) : abs(input.texCoord.y);
    float seconds = nb_fade.w;
    float angle = abs(input.texCoord.z) + (nb_noSpin.x > 0.5 ? 0.0 : spinRate * seconds);
    float c = cos(angle);
    float s = sin(angle);
    float2 offset = float2(cornerX, cornerY * nb_noSpin.w) * halfSize;
    offset = float2(offset.x * c - offset.y * s, offset.x * s + offset.y * c);

    float4 world = mul(float4(input.position.xyz, 1.0), nb_basis) + mul(float4(offset, 0.0, 0.0), nb_billboard);
    output.position = mul(world, nb_modelViewProj);
    if (nb_forceDepth.x > 0.5)
        output.position.z = nb_forceDepth.y * output.position.w;

    // Texture coordinates of the corner within its atlas cell, v up from the bottom of the image;
    // a negative flip turns the whole coordinate over for the renderer's top-down textures.
    float2 corner = float2(cornerX, cornerY) * 0.5 + 0.5;
    float cell = floor(input.position.w + 0.5);
    if (cell >= 1.0) {
        float index = cell - 1.0;
        float column = fmod(index, 4.0);
        float row = floor(index / 4.0);
        corner = (float2(column, 3.0 - row) + corner) * 0.25;
    }
    if (nb_flipTCoordsAndFogDensity.x < 0.0)
        corner.y = 1.0 - corner.y;
    output.uv = corner;

    // The running fade: from the fade start, a positive rate fades in and a negative one out.
    float rate = input.texCoord.w;
    float elapsed = max(seconds - nb_fade.z, 0.0);
    float running = rate > 0.0 ? saturate(rate * elapsed) : (rate < 0.0 ? saturate(1.0 + rate * elapsed) : 1.0);
    // The billboard colour tints the vertex colour; its alpha scales the vertex alpha unless it is
    // 0, which keeps it (the unset colour, white with alpha 0, keeps the vertex colour).
    float4 color = input.color;
    float4 base = float4(nb_billboardColor.rgb * color.rgb, nb_billboardColor.a > 0.0 ? nb_billboardColor.a * color.a : color.a);
    // Brightness falls from the top of the quad to its bottom by the vertical gradient.
    float gradient = 1.0 - nb_noSpin.y * (1.0 - (cornerY * 0.5 + 0.5));
    float4 tint = float4(base.rgb * gradient * nb_outputScale.rgb, base.a * nb_fade.x * running);

    // Squared-exponential fog over the distance from the camera, toward the boosted fog colour.
    float4 view = mul(world, nb_modelView);
    float depth = nb_flipTCoordsAndFogDensity.y * length(view.xyz);
    float fogFactor = exp(-depth * depth);
    tint.rgb = lerp(nb_fogColor.rgb * nb_fade.y * nb_outputScale.rgb, tint.rgb, fogFactor);
    output.tint = tint;
    output.premultiplied = nb_flipTCoordsAndFogDensity.w;
    return output;
}

// The texture times the tint; with premultiplied blending the tint is premultiplied by its alpha
// (the cloud textures drawn that way already are).
float4 PixelMain(VertexOut input) : SV_TARGET
{
    float4 texel = gDiffuseMap.Sample(gClamp, input.uv);
    float4 colour = input.tint;
    if (input.premultiplied > 0.5)
        colour.rgb *= colour.a;
    return texel * colour;
}

technique11 ColorTech
{
    pass P0
    {
        SetVertexShader(CompileShader(VERTEX_PROFILE, VertexMain()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(PIXEL_PROFILE, PixelMain()));
    }
}
