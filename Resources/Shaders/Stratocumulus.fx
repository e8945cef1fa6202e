// Stratocumulus.fx: Stratocumulus volumes: ray steps through the cloud and light textures with extinction and scattering.
// The Direct3D 11 renderer compiles it at run time with DX11, DX10 or DX10LEVEL9 defined (1) by the
// device's feature level and draws pass 0 of ColorTech; constants are set by name.

#define HDR 0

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
float4x4 nb_projectionMatrix;
float4 nb_lightColor;
float4 nb_lightObjectDirAndConstTerm;
float4 nb_lightTexCoords;
float4 nb_viewSampleDimensions;
float4 nb_lightSampleDimensions;
float4 nb_voxelDimensions;
float4 nb_lightWorldDirAndExtinction;
float4 nb_cameraTexCoords;
float4 nb_skyLightColor;
float4 nb_originTexCoords;
float4 nb_fadeFlag;
float4 nb_fogColorAndDensity;
float4 nb_multipleScatteringTerm;
float4 nb_noiseOffset;
float4 nb_extinctionCoefficient;
float4 nb_jitter;
float4 nb_unitScale;
float4 nb_outputScale;
float4 nb_roundCenter;
Texture3D gVolume;
Texture3D gLight;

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
    output.position = mul(input.position, nb_projectionMatrix);
    output.color = input.color;
    output.texCoord = input.texCoord;
    output.direction = input.position.xyz;
    return output;
}

float4 PixelMain(VertexOut input) : SV_TARGET
{
    float3 texCoord = input.texCoord.xyz + nb_noiseOffset.xyz * nb_jitter.x;
    float density = gVolume.Sample(gWrap, texCoord).r;
    float lightDepth = gLight.Sample(gClamp, texCoord * nb_lightSampleDimensions.xyz + nb_lightTexCoords.xyz).r;
    float transmittance = exp(-nb_extinctionCoefficient.x * density * nb_unitScale.x);
    float direct = exp(-nb_lightWorldDirAndExtinction.w * lightDepth) * nb_lightObjectDirAndConstTerm.w;
    float3 color = nb_lightColor.rgb * (direct + nb_multipleScatteringTerm.x) + nb_skyLightColor.rgb;
    float fog = exp(-nb_fogColorAndDensity.w * length(input.direction));
    color = lerp(nb_fogColorAndDensity.rgb, color, fog);
    return float4(color * nb_outputScale.x, (1.0 - transmittance) * nb_fadeFlag.x);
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
