// NimbaraExample.fx: the ground of demo-d3d11, a textured square lit by the library's sun or moon
// and ambient colours and fogged with its fog colour and density (row vectors times matrices).
float4x4 gMVP;
float4x4 gModelview;
// The light: colour of the sun or moon, ambient sky colour, direction towards the sun or moon.
float4 gDiffuse = float4(1, 1, 1, 1);
float4 gAmbient = float4(0, 0, 0, 1);
float4 gDirection = float4(0, 1, 0, 1);
// Exponential fog: the ground's colour is mixed towards gFogColor by exp(-gFogDensity * distance).
float4 gFogColor = float4(1, 1, 1, 1);
float gFogDensity = 0;
Texture2D gDiffuseMap;

SamplerState gRepeat {
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = WRAP;
    AddressV = WRAP;
};

struct GroundIn {
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 texCoord : TEXCOORD;
};

struct GroundOut {
    float4 position : SV_POSITION;
    float3 normal : NORMAL;
    float2 texCoord : TEXCOORD0;
    float fog : TEXCOORD1;
};

GroundOut GroundVertex(GroundIn input)
{
    GroundOut output;
    output.position = mul(float4(input.position, 1), gMVP);
    output.normal = input.normal;
    output.texCoord = input.texCoord;
    float distance = length(mul(float4(input.position, 1), gModelview).xyz);
    output.fog = exp(-gFogDensity * distance);
    return output;
}

float4 GroundPixel(GroundOut input) : SV_TARGET
{
    float lambert = saturate(dot(normalize(input.normal), normalize(gDirection.xyz)));
    float3 lit = gDiffuseMap.Sample(gRepeat, input.texCoord).rgb * (gAmbient.rgb + gDiffuse.rgb * lambert);
    return float4(lerp(gFogColor.rgb, lit, input.fog), 1);
}

technique11 ColorTech
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, GroundVertex()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, GroundPixel()));
    }
}
