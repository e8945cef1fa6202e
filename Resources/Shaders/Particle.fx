// Particle.fx: Precipitation particles: textured streaks and flakes lit by the light colour.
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
float4x4 nb_modelViewProj;
float4 nb_lightingColor;
float4 nb_outputScale;
Texture2D nb_tex2D;
// Used by this effect's own shading.
float4x4 nb_cameraModelView;
float4x4 nb_proj;
float4x4 nb_scale;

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
    output.position = mul(mul(mul(input.position, nb_scale), nb_cameraModelView), nb_proj);
    output.color = input.color;
    output.texCoord = input.texCoord;
    output.direction = input.position.xyz;
    return output;
}

float4 PixelMain(VertexOut input) : SV_TARGET
{
    float4 streak = gDiffuseMap.Sample(gClamp, input.texCoord.xy);
    return float4(streak.rgb * nb_lightingColor.rgb, streak.a * input.color.a) * nb_outputScale.x;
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
