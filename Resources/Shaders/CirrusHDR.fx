// CirrusHDR.fx: The cirrus deck: a textured, lit and fogged layer in HDR units.
// The Direct3D 11 renderer compiles it at run time with DX11, DX10 or DX10LEVEL9 defined (1) by the
// device's feature level and draws pass 0 of ColorTech; constants are set by name.

#define HDR 1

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
float4 nb_fogColorAndDensity;
float4 nb_lightingColor;
float4 nb_textureOffset;
float4 nb_outputScale;
float4 nb_lightDirection;
float4 nb_directColor;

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
    float4 color : COLOR;
    float4 texCoord : TEXCOORD0;
    float3 direction : TEXCOORD1;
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

// Without HDR (nb_directColor.w 1) the colour must end within white, while toward the sun the
// light's share weighed by the phase reaches several times white. Up to the knee the colour is
// kept as it is; above it the largest channel rises ever more slowly toward 1, as a film's
// shoulder does, and the hue whitens by the share the colour lies beyond white, so the sheet grows
// brighter the nearer it lies to a low sun. The knee is a choice of display, not a physical figure.
static const float kShoulderKnee = 0.75;

float3 Shoulder(float3 colour)
{
    float highest = max(colour.r, max(colour.g, colour.b));
    if (highest <= kShoulderKnee)
        return colour;
    float over = (highest - kShoulderKnee) / (1.0 - kShoulderKnee);
    float shouldered = kShoulderKnee + (1.0 - kShoulderKnee) * over / (1.0 + over);
    float3 hue = colour / highest;
    return shouldered * lerp(hue, float3(1.0, 1.0, 1.0), 1.0 - 1.0 / max(highest, 1.0));
}

VertexOut VertexMain(VertexIn input)
{
    VertexOut output;
    output.position = mul(input.position, nb_modelViewProj);
    output.color = input.color;
    output.texCoord = input.texCoord;
    output.direction = input.position.xyz;
    return output;
}

float4 PixelMain(VertexOut input) : SV_TARGET
{
    float4 cloud = gDiffuseMap.Sample(gWrap, input.texCoord.xy + nb_textureOffset.xy);
    float distance = length(mul(float4(input.direction, 1.0), nb_modelView).xyz);
    float fog = exp(-nb_fogColorAndDensity.w * distance);
    // The ice crystals' forward scattering (Henyey-Greenstein, mean 1): the light's share of the
    // colour is strongest where the sheet lies near the sun or moon.
    float3 eye = mul(float4(input.direction, 1.0), nb_modelView).xyz;
    float g = nb_lightDirection.w;
    float cosTheta = dot(normalize(eye), nb_lightDirection.xyz);
    float phase = (1.0 - g * g) / pow(max(1.0 + g * g - 2.0 * g * cosTheta, 1e-4), 1.5);
    float3 colour = max(nb_lightingColor.rgb + nb_directColor.rgb * (phase - 1.0), 0.0);
    if (nb_directColor.w > 0.0)
        colour = Shoulder(colour);
    float3 lit = lerp(nb_fogColorAndDensity.rgb, cloud.rgb * colour, fog);
    return float4(lit * nb_outputScale.x, cloud.a * fog);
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
