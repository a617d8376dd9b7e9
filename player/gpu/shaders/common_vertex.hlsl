// Common vertex shader: positions arrive in normalised device coordinates;
// colour and texture coordinate are interpolated, the attribute, HD and hold
// words reach the fragment shader unchanged.

struct VertexIn {
    float2 position : TEXCOORD0;
    float3 colour : TEXCOORD1;
    float2 texcoord : TEXCOORD2;
    uint4 attributes : TEXCOORD3;
    uint2 hd : TEXCOORD4;
    uint hold : TEXCOORD5;
};

struct VertexOut {
    float4 position : SV_Position;
    float3 colour : TEXCOORD1;
    float2 texcoord : TEXCOORD2;
    nointerpolation uint4 attributes : TEXCOORD3;
    nointerpolation uint2 hd : TEXCOORD4;
    nointerpolation uint hold : TEXCOORD5;
};

VertexOut main(VertexIn input) {
    VertexOut output;
    output.position = float4(input.position, 0.0, 1.0);
    output.colour = input.colour;
    output.texcoord = input.texcoord;
    output.attributes = input.attributes;
    output.hd = input.hd;
    output.hold = input.hold;
    return output;
}
