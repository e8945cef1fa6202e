// Backdrop.fx: One panel of the ring of cloud backdrops around the camera, showing the picture of
// the distant clouds behind it: the two pictures of the panel (premultiplied alpha: clear where no
// cloud was drawn) mixed by the blend weight, so that a new picture cross-fades in.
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

// Constants the library sets: the panel placed in front of the camera, and the weight of the
// second picture in x, y and z (w 1).
float4x4 nb_modelViewProj;
float4 nb_textureBlend;

// Texture binding of the renderer: the first picture on unit 0, the second on unit 1, and the
// repeat switches of unit 0 (the pictures are clamped whatever they say).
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
    float2 texCoord : TEXCOORD0;
};

SamplerState gClamp {
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
    AddressW = CLAMP;
};

VertexOut VertexMain(VertexIn input)
{
    VertexOut output;
    output.position = mul(float4(input.position.xyz, 1.0), nb_modelViewProj);
    output.texCoord = input.texCoord.xy;
    return output;
}

float4 PixelMain(VertexOut input) : SV_TARGET
{
    float4 first = gDiffuseMap.Sample(gClamp, input.texCoord);
    float4 second = gDiffuseMap2.Sample(gClamp, input.texCoord);
    return lerp(first, second, nb_textureBlend.x);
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
