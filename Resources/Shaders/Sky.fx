// Sky.fx: The sky dome: Perez luminance and chromaticity distributions of the sun and the moon, xyY to RGB and tone mapping.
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
float4 nb_XHosekABC;
float4 nb_XHosekDEF;
float4 nb_XHosekGHI;
float4 nb_YHosekABC;
float4 nb_YHosekDEF;
float4 nb_YHosekGHI;
float4 nb_ZHosekABC;
float4 nb_ZHosekDEF;
float4 nb_ZHosekGHI;
float4 nb_HosekRadiances;
float4 nb_sunPos;
float4 nb_sunPerez;
float4 nb_zenithPerez;
float4 nb_moonPos;
float4 nb_moonPerez;
float4 nb_zenithMoonPerez;
float4 nb_xPerezABC;
float4 nb_xPerezDE;
float4 nb_yPerezABC;
float4 nb_yPerezDE;
float4 nb_YPerezABC;
float4 nb_YPerezDE;
float4 nb_luminanceScales;
float4 nb_kAndLdmax;
float4 nb_overcast;
float4 nb_fog;
float4 nb_outputScale;
float4x4 nb_XYZtoRGB;
float4x4 nb_modelView;
float4x4 nb_modelViewProj;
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

// Perez distribution: F(theta, gamma) = (1 + A exp(B / cos theta)) (1 + C exp(D gamma) + E cos^2 gamma).
float Perez(float3 abc, float2 de, float cosTheta, float gamma, float cosGamma)
{
    return (1.0 + abc.x * exp(abc.y / max(cosTheta, 0.01))) * (1.0 + abc.z * exp(de.x * gamma) + de.y * cosGamma * cosGamma);
}

float4 PixelMain(VertexOut input) : SV_TARGET
{
    float3 direction = normalize(input.direction);
    float cosTheta = max(direction.y, 0.001);
    float cosGamma = dot(direction, normalize(nb_sunPos.xyz));
    float gamma = acos(clamp(cosGamma, -1.0, 1.0));
    float cosGammaMoon = dot(direction, normalize(nb_moonPos.xyz));
    float gammaMoon = acos(clamp(cosGammaMoon, -1.0, 1.0));
    float x = nb_zenithPerez.x * Perez(nb_xPerezABC.xyz, nb_xPerezDE.xy, cosTheta, gamma, cosGamma) / nb_sunPerez.x;
    float y = nb_zenithPerez.y * Perez(nb_yPerezABC.xyz, nb_yPerezDE.xy, cosTheta, gamma, cosGamma) / nb_sunPerez.y;
    float Y = nb_zenithPerez.z * Perez(nb_YPerezABC.xyz, nb_YPerezDE.xy, cosTheta, gamma, cosGamma) / nb_sunPerez.z;
    Y += nb_zenithMoonPerez.z * Perez(nb_YPerezABC.xyz, nb_YPerezDE.xy, cosTheta, gammaMoon, cosGammaMoon) / nb_moonPerez.z;
    Y *= nb_luminanceScales.x;
    float3 XYZ = float3(x * Y / max(y, 1e-4), Y, (1.0 - x - y) * Y / max(y, 1e-4));
    float3 rgb = mul(float4(XYZ, 1.0), nb_XYZtoRGB).rgb;
#if HDR
    rgb *= nb_outputScale.x;
#else
    // Tone mapping: k scales the luminance, Ldmax is the display's largest luminance.
    rgb = rgb * nb_kAndLdmax.x / (1.0 + Y * nb_kAndLdmax.x / nb_kAndLdmax.y);
#endif
    rgb = lerp(rgb, nb_fog.rgb, saturate(nb_fog.a) * nb_overcast.x);
    return float4(rgb, 1.0);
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
