#version 450
// The flat test program's one colour, from its parameter block.
layout(std140, set = 0, binding = 0) uniform nb_ShaderParameters_UBO
{
    vec4 nb_color;
};
layout(location = 0) out vec4 fragColor;
void main()
{
    fragColor = nb_color;
}
