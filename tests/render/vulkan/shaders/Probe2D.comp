#version 450
// Reads a 2D texture through its sampler: texel (x, y) of one level (texelFetch), or the texture
// sampled with textureLod at each texel centre of a width x height grid over [0, 1]^2.
layout(local_size_x = 1) in;
layout(binding = 0) uniform sampler2D image;
layout(std430, binding = 1) buffer Result { vec4 texels[]; };
layout(push_constant) uniform Probe {
    int width;
    int height;
    int depth;
    int level;
    float lod;
    int sampled;
} probe;

void main()
{
    int i = int(gl_GlobalInvocationID.x);
    ivec2 texel = ivec2(i % probe.width, i / probe.width);
    if (probe.sampled != 0)
        texels[i] = textureLod(image, (vec2(texel) + 0.5) / vec2(probe.width, probe.height), probe.lod);
    else
        texels[i] = texelFetch(image, texel, probe.level);
}
