#version 450
// Reads texel (x, y, z) of one level of a 3D texture (texelFetch).
layout(local_size_x = 1) in;
layout(binding = 0) uniform sampler3D image;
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
    ivec3 texel = ivec3(i % probe.width, (i / probe.width) % probe.height, i / (probe.width * probe.height));
    texels[i] = texelFetch(image, texel, probe.level);
}
