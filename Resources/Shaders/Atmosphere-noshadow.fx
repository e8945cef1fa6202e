// Atmosphere-noshadow.fx: The atmosphere seen from space: a billboard shell lit from the sun direction and faded with distance.
// The Direct3D 11 renderer compiles it at run time with DX11, DX10 or DX10LEVEL9 defined (1) by the
// device's feature level and draws pass 0 of ColorTech; constants are set by name.

#define SHADOWS 0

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
float4x4 nb_billboard;
float4 nb_outputScale;
float4 nb_sunPosition;
float4 nb_fadeDistVec;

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
    output.position = mul(input.position, nb_modelViewProj);
    output.color = input.color;
    output.texCoord = input.texCoord;
    output.direction = input.position.xyz;
    return output;
}

float4 PixelMain(VertexOut input) : SV_TARGET
{
    float3 normal = normalize(input.direction);
    float light = saturate(dot(normal, normalize(nb_sunPosition.xyz)) * 0.5 + 0.5);
    float fade = saturate((nb_fadeDistVec.y - length(input.direction)) / max(nb_fadeDistVec.y - nb_fadeDistVec.x, 1e-3));
    float3 scattered = float3(0.30, 0.55, 1.0) * light;
#if SHADOWS
    scattered *= smoothstep(-0.1, 0.2, dot(normal, normalize(nb_sunPosition.xyz)));
#endif
    return float4(scattered * nb_outputScale.x, light * fade);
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
