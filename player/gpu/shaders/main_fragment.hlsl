// Main fragment shader: one pixel of a recorded primitive, computed the way
// the console's pixel pipeline does it, from native VRAM texels.
//
// attributes: x texpage (draw-mode word), y CLUT, z texture window, w flags
// flags: 1 textured, 2 raw, 4 dither, 8 drop semi-transparent texels,
//        16 keep only semi-transparent texels, 32 set mask, 64 average with
//        the snapshot, 128 hold the texture coordinate to the triangle's own
//        (hold: least and largest u in bits 0-7 and 8-15, v in 16-31),
//        bits 8-11 scale, 12-13 blend mode, 0x4000 blending, 0x8000 blit of
//        native VRAM
// Slot 0: native VRAM, one raw halfword per texel (R16_UNORM).
// Slot 1: snapshot of the target (destination reads).
// Slot 2: HD replacement picture.

Texture2D<float> vramTexture : register(t0, space2);
SamplerState vramSampler : register(s0, space2);
Texture2D<float4> snapshotTexture : register(t1, space2);
SamplerState snapshotSampler : register(s1, space2);
Texture2D<float4> hdTexture : register(t2, space2);
SamplerState hdSampler : register(s2, space2);

struct PixelIn {
    float4 position : SV_Position;
    float3 colour : TEXCOORD1;
    float2 texcoord : TEXCOORD2;
    nointerpolation uint4 attributes : TEXCOORD3;
    nointerpolation uint2 hd : TEXCOORD4;
    nointerpolation uint hold : TEXCOORD5;
};

static const int ditherTable[16] = {-4, 0, -3, 1, 2, -2, 3, -1, -3, 1, -4, 0, 3, -1, 2, -2};

uint vramAt(int x, int y) {
    return (uint)round(vramTexture.Load(int3(x & 1023, y & 511, 0)) * 65535.0);
}

float4 main(PixelIn input) : SV_Target0 {
    uint flags = input.attributes.w;
    int s = max((int)((flags >> 8) & 15u), 1);
    int2 p = int2(floor(input.position.xy));

    if ((flags & 0x8000u) != 0u) {
        uint t = vramAt(p.x / s, p.y / s);
        return float4(float(t & 31u) / 31.0, float((t >> 5) & 31u) / 31.0, float((t >> 10) & 31u) / 31.0,
                      float((t >> 15) & 1u));
    }

    int3 c8 = clamp(int3(round(input.colour)), int3(0, 0, 0), int3(255, 255, 255));
    uint stp = 0u;
    bool blending = (flags & 0x4000u) != 0u;

    if ((flags & 1u) != 0u) {
        uint window = input.attributes.z;
        uint maskX = window & 31u;
        uint maskY = (window >> 5) & 31u;
        uint offsetX = (window >> 10) & 31u;
        uint offsetY = (window >> 15) & 31u;
        float2 texcoord = input.texcoord;
        if ((flags & 128u) != 0u) {
            // Whole texels from the least to the largest, the position
            // inside a texel kept (the HD picture's point).
            uint hold = input.hold;
            float2 least = float2(float(hold & 255u), float((hold >> 16) & 255u));
            float2 largest = float2(float((hold >> 8) & 255u), float(hold >> 24)) + (1.0 - 1.0 / 1024.0);
            texcoord = clamp(texcoord, least, largest);
        }
        uint u = (uint)((int)floor(texcoord.x) & 255);
        uint v = (uint)((int)floor(texcoord.y) & 255);
        u = (u & ~(maskX * 8u)) | ((offsetX & maskX) * 8u);
        v = (v & ~(maskY * 8u)) | ((offsetY & maskY) * 8u);

        uint page = input.attributes.x;
        int pageX = (int)((page & 15u) * 64u);
        int pageY = (int)(((page >> 4) & 1u) * 256u);
        uint depth = (page >> 7) & 3u;
        uint clut = input.attributes.y;
        int clutX = (int)((clut & 63u) * 16u);
        int clutY = (int)((clut >> 6) & 511u);

        uint n = depth == 0u ? 4u : (depth == 1u ? 2u : 1u);
        int vx = pageX + (int)(u / n);
        int vy = pageY + (int)v;
        uint halfword = vramAt(vx, vy);
        uint t = halfword;
        if (depth == 0u) {
            t = vramAt(clutX + (int)((halfword >> ((u & 3u) * 4u)) & 15u), clutY);
        } else if (depth == 1u) {
            t = vramAt(clutX + (int)((halfword >> ((u & 1u) * 8u)) & 255u), clutY);
        }

        if ((input.hd.x & 0x80000000u) != 0u) {
            uint hdX = input.hd.x & 1023u;
            uint hdY = (input.hd.x >> 10) & 511u;
            uint tx = ((uint)(vx - (int)hdX) & 1023u) * n + (u % n);
            uint ty = (uint)(vy - (int)hdY) & 511u;
            uint w = (input.hd.y & 0xFFFFu) * n;
            uint h = input.hd.y >> 16;
            if (tx < w && ty < h) {
                uint hw;
                uint hh;
                hdTexture.GetDimensions(hw, hh);
                // The picture's point under the centre of this pixel's cell
                // of the texel (s x s cells; cell c's centre lies at
                // (2 c + 1) / (2 s) of the texel), in whole numbers as the
                // texture hook takes it: a centre exactly on an edge between
                // two of the picture's pixels takes the same one on every
                // device. Sides are at most 16384 pixels and 2 s w at most
                // 73728, so the products stay below 2^31.
                uint cells = (uint)s;
                uint cx = min((uint)(frac(texcoord.x) * float(s)), cells - 1u);
                uint cy = min((uint)(frac(texcoord.y) * float(s)), cells - 1u);
                uint hx = min(hw - 1u, hw * (2u * cells * tx + 2u * cx + 1u) / (2u * cells * w));
                uint hy = min(hh - 1u, hh * (2u * cells * ty + 2u * cy + 1u) / (2u * cells * h));
                float4 picture = hdTexture.Load(int3(hx, hy, 0));
                if (picture.a < 0.5) discard;
                uint3 c = ((uint3)round(picture.rgb * 255.0)) >> 3;
                uint replaced = c.r | (c.g << 5) | (c.b << 10) | (t & 0x8000u);
                t = replaced == 0u ? 0x0421u : replaced;
            }
        }

        if (t == 0u) discard;
        stp = (t >> 15) & 1u;
        if ((flags & 8u) != 0u && stp != 0u) discard;
        if ((flags & 16u) != 0u && stp == 0u) discard;
        if (stp == 0u) blending = false;

        int3 texel = int3((int)(t & 31u), (int)((t >> 5) & 31u), (int)((t >> 10) & 31u));
        if ((flags & 2u) != 0u) {
            c8 = texel * 8;
        } else {
            c8 = (texel * c8) / 16;
        }
    }

    int d = 0;
    if ((flags & 4u) != 0u) {
        int2 q = (p / s) & 3;
        d = ditherTable[q.y * 4 + q.x];
    }
    int3 c5 = clamp(c8 + int3(d, d, d), int3(0, 0, 0), int3(255, 255, 255)) / 8;

    float3 colour = float3(c5) / 31.0;
    if (blending) {
        uint mode = (flags >> 12) & 3u;
        if ((flags & 64u) != 0u) {
            int3 below = int3(round(snapshotTexture.Load(int3(p, 0)).rgb * 31.0));
            colour = float3((below + c5) / 2) / 31.0;
        } else if (mode == 0u) {
            colour = float3(c5) / 62.0;
        } else if (mode == 3u) {
            colour = float3(c5 / 4) / 31.0;
        }
    }
    float mask = (stp != 0u || (flags & 32u) != 0u) ? 1.0 : 0.0;
    return float4(colour, mask);
}
