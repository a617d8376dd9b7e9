// Resolve fragment shader: copies the display area of a target into the
// output picture. attributes: x, y the display origin in target pixels,
// z, w the target's size; every channel is cut to its 5-bit value.

Texture2D<float4> sourceTexture : register(t0, space2);
SamplerState sourceSampler : register(s0, space2);

struct PixelIn {
    float4 position : SV_Position;
    float3 colour : TEXCOORD1;
    float2 texcoord : TEXCOORD2;
    nointerpolation uint4 attributes : TEXCOORD3;
    nointerpolation uint2 hd : TEXCOORD4;
};

float4 main(PixelIn input) : SV_Target0 {
    uint2 p = uint2(floor(input.position.xy));
    uint4 a = input.attributes;
    int2 q = int2((p.x + a.x) % a.z, (p.y + a.y) % a.w);
    float3 c = round(sourceTexture.Load(int3(q, 0)).rgb * 31.0) * 8.0 / 255.0;
    return float4(c, 1.0);
}
