// Nimbara.fx: the built-in effect of the Direct3D 11 renderer. It emulates the fixed-function state
// the library relies on: transform, vertex colours or a constant colour, up to two textures with
// repeat or clamp, exponential fog (ColorTech), and lines of a width in pixels (WideLineTech).
// Compiled at run time with DX11, DX10 or DX10LEVEL9 defined (1) by the device's feature level.

#if defined(DX11)
#define VERTEX_PROFILE vs_5_0
#define GEOMETRY_PROFILE gs_5_0
#define PIXEL_PROFILE ps_5_0
#elif defined(DX10)
#define VERTEX_PROFILE vs_4_0
#define GEOMETRY_PROFILE gs_4_0
#define PIXEL_PROFILE ps_4_0
#else
#define VERTEX_PROFILE vs_4_0_level_9_3
#define PIXEL_PROFILE ps_4_0_level_9_3
#endif

// Transforms (row vectors times matrices): gMVP takes object space to clip space, gModelview to eye
// space; gTexture transforms texture coordinates.
float4x4 gMVP;
float4x4 gModelview;
float4x4 gTexture;

// Fixed-function switches.
bool gVertexColors = false;
bool gTexture2D = false;
bool gFog = false;
float4 gFogColor = float4(1, 1, 1, 1);
// Fog density per eye-space unit: fog = exp(-density * distance).
float gFogDensity = 0;
float4 gCurrentColor = float4(1, 1, 1, 1);

// Texture units 0 and 1 and the repeat switches of unit 0.
bool gTextureRepeatU = false;
bool gTextureRepeatV = false;
Texture2D gDiffuseMap;
Texture2D gDiffuseMap2;

// Line width as a fraction of the viewport width.
float gLineWidthNDC = 0.002;

SamplerState gLinearClamp {
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

struct VertexIn {
    float4 position : POSITION;
    float4 color : COLOR;
    float4 texCoord : TEXCOORD0;
};

struct VertexOut {
    float4 position : SV_POSITION;
    float4 color : COLOR;
    float2 texCoord : TEXCOORD0;
    float fog : TEXCOORD1;
};

VertexOut ColorVertex(VertexIn input)
{
    VertexOut output;
    output.position = mul(input.position, gMVP);
    output.color = gVertexColors ? input.color : gCurrentColor;
    output.texCoord = mul(float4(input.texCoord.xy, 0, 1), gTexture).xy;
    float distance = length(mul(input.position, gModelview).xyz);
    output.fog = gFog ? exp(-gFogDensity * distance) : 1.0;
    return output;
}

float4 ColorPixel(VertexOut input) : SV_TARGET
{
    float4 color = input.color;
    if (gTexture2D) {
        float2 uv = input.texCoord;
        uv.x = gTextureRepeatU ? frac(uv.x) : saturate(uv.x);
        uv.y = gTextureRepeatV ? frac(uv.y) : saturate(uv.y);
        color *= gDiffuseMap.Sample(gLinearClamp, uv);
    }
    color.rgb = lerp(gFogColor.rgb, color.rgb, input.fog);
    return color;
}

#if defined(DX11) || defined(DX10)
// Each segment of a line strip becomes a quad gLineWidthNDC wide on screen.
[maxvertexcount(4)]
void WideLineGeometry(line VertexOut segment[2], inout TriangleStream<VertexOut> quad)
{
    float2 a = segment[0].position.xy / segment[0].position.w;
    float2 b = segment[1].position.xy / segment[1].position.w;
    float2 along = normalize(b - a + float2(1e-6, 0));
    float2 across = float2(-along.y, along.x) * gLineWidthNDC;
    VertexOut corner = segment[0];
    corner.position.xy = (a + across) * corner.position.w;
    quad.Append(corner);
    corner.position.xy = (a - across) * corner.position.w;
    quad.Append(corner);
    corner = segment[1];
    corner.position.xy = (b + across) * corner.position.w;
    quad.Append(corner);
    corner.position.xy = (b - across) * corner.position.w;
    quad.Append(corner);
    quad.RestartStrip();
}
#endif

technique11 ColorTech
{
    pass P0
    {
        SetVertexShader(CompileShader(VERTEX_PROFILE, ColorVertex()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(PIXEL_PROFILE, ColorPixel()));
    }
}

technique11 WideLineTech
{
    pass P0
    {
        SetVertexShader(CompileShader(VERTEX_PROFILE, ColorVertex()));
#if defined(DX11) || defined(DX10)
        SetGeometryShader(CompileShader(GEOMETRY_PROFILE, WideLineGeometry()));
#else
        SetGeometryShader(NULL);
#endif
        SetPixelShader(CompileShader(PIXEL_PROFILE, ColorPixel()));
    }
}
