// VolumetricLighting.fx: Crepuscular rays: a radial blur of the occlusion texture towards the light position on screen.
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
float4 nb_lightPositionOnScreen;
float4 nb_parameters;
float4 nb_lightColor;
float4 nb_outputScale;
Texture2D nb_tex2D;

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

VertexOut VertexMain(VertexIn input)
{
    VertexOut output;
    output.position = float4(input.position.xy, 0.0, 1.0);
    output.color = input.color;
    output.texCoord = input.texCoord;
    output.direction = input.position.xyz;
    return output;
}

float4 PixelMain(VertexOut input) : SV_TARGET
{
    // Radial blur towards the light: nb_parameters = (density, weight, decay, exposure).
    float2 uv = input.texCoord.xy;
    float2 delta = (uv - nb_lightPositionOnScreen.xy) * nb_parameters.x / 32.0;
    float illumination = 1.0;
    float3 sum = 0;
    for (int i = 0; i < 32; ++i) {
        uv -= delta;
        sum += gDiffuseMap.Sample(gClamp, uv).rgb * illumination * nb_parameters.y;
        illumination *= nb_parameters.z;
    }
    return float4(sum * nb_parameters.w * nb_lightColor.rgb * nb_outputScale.x, 1.0);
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
