// Draw recording: the listener operations for primitives, lines and VRAM
// copies turn each into host vertices and draw commands. The Gpu calls them
// before it rasterises a packet, so its VRAM still holds the state before it.

#include <algorithm>
#include <cstdlib>

#include "player/gpu/gpu_renderer.h"

namespace zevrik {

namespace {

// flushPolygon drops any triangle whose bounding box spans more than these. For example, x from 0
// to 1024 is a span of 1024 and is skipped.
constexpr int32_t kMaxTriangleWidth = 1023;
constexpr int32_t kMaxTriangleHeight = 511;

// Sign-extends the low 11 bits. For example, 0x3FF gives 1023, 0x400 gives -1024, and 0x7FF gives
// -1.
inline int32_t signExtend11(uint32_t value) { return static_cast<int32_t>((value & 0x7FF) ^ 0x400) - 0x400; }

inline uint32_t drawMode(const Gpu& from) { return from.texpage; }

// Bit 9 of the draw mode enables dithering.
inline bool ditherOn(uint32_t page) { return (page >> 9) & 1; }

// Stores the drawing area as x1, y1, x2, y2 in slots 0 to 3 and the offset in slots 4 and 5.
// clipDraw reads the area, and the vertex decoders add the offset.
void takeDrawState(int32_t (&state)[6], const Gpu& from) {
    state[0] = from.drawX1;
    state[1] = from.drawY1;
    state[2] = from.drawX2;
    state[3] = from.drawY2;
    state[4] = from.drawOffsetX;
    state[5] = from.drawOffsetY;
}

// The console steps a triangle's texture coordinates from its first vertex,
// a step per pixel along x and along y kept in 12 fraction bits (truncated
// toward zero), so a stretched texture falls a little short of its exact
// mapping. The host interpolates the vertex values at each target pixel's
// centre; a vertex sits at the centre of the first target pixel of its
// native pixel, so it carries the console's walk taken where that pixel's
// centre lies at scale s (Gpu::textureSample), and every fragment gets the
// value the software rasterizer computes for it.
void steppedCoordinates(const int32_t (&x)[3], const int32_t (&y)[3], const int32_t (&c)[3], int64_t s,
                        float (&out)[3]) {
    // This is twice the signed area. When it is zero (a degenerate triangle), both steps stay
    // zero.
    const int64_t area = int64_t{x[1] - x[0]} * (y[2] - y[0]) - int64_t{x[2] - x[0]} * (y[1] - y[0]);
    int64_t stepX = 0;
    int64_t stepY = 0;
    if (area != 0) {
        // These are the numerators of the per-pixel change of c along x and along y; each is
        // divided by area. Gpu::textureStep turns each into the console's fixed-point step.
        const int64_t alongX = int64_t{c[0]} * (y[1] - y[2]) + int64_t{c[1]} * (y[2] - y[0]) + int64_t{c[2]} * (y[0] - y[1]);
        const int64_t alongY = int64_t{c[0]} * (x[2] - x[1]) + int64_t{c[1]} * (x[0] - x[2]) + int64_t{c[2]} * (x[1] - x[0]);
        stepX = Gpu::textureStep(alongX, area);
        stepY = Gpu::textureStep(alongY, area);
    }
    // Each vertex's offset from vertex 0 is scaled by s, and the fixed-point sample is divided by
    // the sample unit to give texels as a float.
    const auto unit = static_cast<double>(Gpu::textureSampleUnit(s));
    for (int i = 0; i < 3; ++i) {
        const int64_t at = Gpu::textureSample(c[0], stepX, stepY, s * (x[i] - x[0]), s * (y[i] - y[0]), s);
        out[i] = static_cast<float>(static_cast<double>(at) / unit);
    }
}

}  // namespace

// Maps a scaled VRAM pixel position to clip space, with y flipped. x 0 maps to -1 and x
// kVramWidth*scale maps to +1; y 0 maps to +1.
void GpuRenderer::toNdc(GpuVertex& vertex, float targetX, float targetY) const {
    vertex.x = 2.0f * targetX / static_cast<float>(Gpu::kVramWidth * scale) - 1.0f;
    vertex.y = 1.0f - 2.0f * targetY / static_cast<float>(Gpu::kVramHeight * scale);
}

// The previous pending primitive is emitted first, so onWidescreenVertices can only change the
// primitive decoded from this packet. The command byte selects polygons (0x20 to 0x3F), rectangles
// (0x60 to 0x7F), or VRAM copies (0x80 to 0x9F, which need 4 words).
void GpuRenderer::onPacket(Gpu& from, const uint32_t* words, uint64_t count) {
    flushPolygon();
    boundRecording();
    takeDrawState(drawState, from);
    if (count == 0) return;
    const auto command = static_cast<uint8_t>(words[0] >> 24);
    if (command >= 0x20 && command <= 0x3F) {
        drawPolygon(from, words, count);
    } else if (command >= 0x60 && command <= 0x7F) {
        drawRectangle(from, words, count);
    } else if (command >= 0x80 && command <= 0x9F && count >= 4) {
        const int32_t srcX = static_cast<int32_t>(words[1] & 0x3FF);
        const int32_t srcY = static_cast<int32_t>((words[1] >> 16) & 0x1FF);
        const int32_t dstX = static_cast<int32_t>(words[2] & 0x3FF);
        const int32_t dstY = static_cast<int32_t>((words[2] >> 16) & 0x1FF);
        // Both sizes are clipped so that neither the source nor the destination runs past the VRAM
        // edge. For example, width 100 with srcX at kVramWidth - 24 becomes 24.
        const int32_t width = std::min(static_cast<int32_t>(words[3] & 0x3FF),
                                       static_cast<int32_t>(Gpu::kVramWidth) - std::max(srcX, dstX));
        const int32_t height = std::min(static_cast<int32_t>((words[3] >> 16) & 0x1FF),
                                        static_cast<int32_t>(Gpu::kVramHeight) - std::max(srcY, dstY));
        // A copy with no area left records nothing and marks nothing dirty.
        if (width <= 0 || height <= 0) return;
        GpuDrawCommand copy;
        copy.kind = static_cast<uint8_t>(GpuCommandKind::VramCopy);
        copy.target = currentTarget;
        copy.x = dstX;
        copy.y = dstY;
        copy.w = width;
        copy.h = height;
        copy.srcX = srcX;
        copy.srcY = srcY;
        commands.push_back(copy);
        // The bounds are inclusive, hence the -1.
        markDirty({dstX, dstY, dstX + width - 1, dstY + height - 1});
    }
}

// Decodes the packet into pending without emitting anything. flushPolygon emits it at the next
// packet, line or present, which leaves room for onWidescreenVertices to replace the x values.
void GpuRenderer::drawPolygon(Gpu& from, const uint32_t* words, uint64_t count) {
    const auto command = static_cast<uint8_t>(words[0] >> 24);
    // Packets shorter than their command's length are ignored.
    if (count < Gpu::packetLength(command)) return;
    const bool raw = command & 0x01;
    const bool textured = command & 0x04;
    const bool gouraud = command & 0x10;

    pending = PendingPrimitive{};
    pending.pending = true;
    pending.semiTransparent = command & 0x02;
    pending.textured = textured;
    pending.checkMask = from.maskCheck != 0;
    // Bit 3 selects a four-vertex quad.
    pending.count = (command & 0x08) ? 4 : 3;
    pending.texpage = drawMode(from);

    // The texel range seen across the vertices feeds both the hd lookup and syncTexturePage.
    int32_t minU = 255, maxU = 0, minV = 255, maxV = 0;
    uint32_t colour = words[0];
    size_t next = 1;
    for (int i = 0; i < pending.count; ++i) {
        // Words run colour, position, optional texcoord, and each later vertex of a gouraud packet
        // has its own colour first. Flat packets reuse the colour in word 0.
        if (gouraud && i > 0) colour = words[next++];
        const uint32_t position = words[next++];
        pending.x[i] = signExtend11(position) + drawState[4];
        pending.y[i] = signExtend11(position >> 16) + drawState[5];
        pending.r[i] = static_cast<float>(colour & 0xFF);
        pending.g[i] = static_cast<float>((colour >> 8) & 0xFF);
        pending.b[i] = static_cast<float>((colour >> 16) & 0xFF);
        if (textured) {
            const uint32_t texture = words[next++];
            const auto u = static_cast<int32_t>(texture & 0xFF);
            const auto v = static_cast<int32_t>((texture >> 8) & 0xFF);
            // At the texel's centre: the shader's floor then rounds to nearest.
            pending.u[i] = static_cast<float>(u) + 0.5f;
            pending.v[i] = static_cast<float>(v) + 0.5f;
            // The first texcoord word's upper half is the CLUT. The second replaces the draw-mode
            // bits under mask 0x9FF.
            if (i == 0) pending.clut = texture >> 16;
            if (i == 1) pending.texpage = (pending.texpage & ~0x9FFu) | ((texture >> 16) & 0x9FF);
            minU = std::min(minU, u);
            maxU = std::max(maxU, u);
            minV = std::min(minV, v);
            maxV = std::max(maxV, v);
        }
    }

    pending.hdIndex = -1;
    if (textured && hook) lookupHdTexture(pending.texpage, from.textureWindow, minU, maxU, minV, maxV);
    pending.texWindow = from.textureWindow;
    // flags holds scale times 256 with the flag values added on top. For example, scale 2 starts
    // at 512.
    pending.flags = scale * 256;
    if (textured) pending.flags += kFlagTextured;
    if (textured && raw) pending.flags += kFlagRaw;
    if (from.maskSet) pending.flags += kFlagSetMask;
    // Dither applies only to shaded primitives or to textured ones that are not raw.
    if (ditherOn(pending.texpage) && (gouraud || (textured && !raw))) pending.flags += kFlagDither;
    // Above scale 1 a fragment's centre may lie outside its triangle at the
    // left and top edges, where a shrunk texture's mapping reaches texels
    // outside the triangle's coordinates: the shader holds it to them.
    if (textured && scale > 1) pending.flags += kFlagHold;
    if (textured) syncTexturePage(from, pending.texpage, pending.clut, pending.texWindow, minU, maxU, minV, maxV);
}

void GpuRenderer::drawRectangle(Gpu& from, const uint32_t* words, uint64_t count) {
    const auto command = static_cast<uint8_t>(words[0] >> 24);
    if (count < Gpu::packetLength(command)) return;
    const bool raw = command & 0x01;
    const bool textured = command & 0x04;
    // Bits 3 and 4 select the size: 0 reads it from the packet, while 1, 2 and 3 give 1, 8 and 16.
    const uint32_t sizeCode = (command >> 3) & 3;
    const uint32_t texture = textured ? words[2] : 0;
    int32_t width = 0;
    int32_t height = 0;
    if (sizeCode == 0) {
        // In a textured rectangle the size word follows the texcoord word.
        const uint32_t size = words[textured ? 3 : 2];
        width = static_cast<int32_t>(size & 0x3FF);
        height = static_cast<int32_t>((size >> 16) & 0x1FF);
        if (width == 0 || height == 0) return;
    } else {
        static constexpr int32_t kSizes[4] = {0, 1, 8, 16};
        width = height = kSizes[sizeCode];
    }
    const int32_t x = signExtend11(words[1]) + drawState[4];
    const int32_t y = signExtend11(words[1] >> 16) + drawState[5];
    const uint32_t page = drawMode(from);
    // Bits 12 and 13 of the draw mode flip the texture in x and y.
    const bool flipX = (page >> 12) & 1;
    const bool flipY = (page >> 13) & 1;
    const auto u = static_cast<int32_t>(texture & 0xFF);
    const auto v = static_cast<int32_t>((texture >> 8) & 0xFF);

    pending = PendingPrimitive{};
    pending.pending = true;
    pending.isRectangle = true;
    pending.semiTransparent = command & 0x02;
    pending.textured = textured;
    pending.checkMask = from.maskCheck != 0;
    pending.count = 2;
    pending.x[0] = x;
    pending.x[1] = x + width;
    pending.y[0] = y;
    pending.y[1] = y + height;
    // Rectangle coordinates sit on texel edges, not centres. For example, u 10 and width 4 run
    // from 10 to 14, or from 11 down to 7 when flipped.
    pending.u[0] = static_cast<float>(flipX ? u + 1 : u);
    pending.u[1] = static_cast<float>(flipX ? u - width + 1 : u + width);
    pending.v[0] = static_cast<float>(flipY ? v + 1 : v);
    pending.v[1] = static_cast<float>(flipY ? v - height + 1 : v + height);
    pending.r[0] = static_cast<float>(words[0] & 0xFF);
    pending.g[0] = static_cast<float>((words[0] >> 8) & 0xFF);
    pending.b[0] = static_cast<float>((words[0] >> 16) & 0xFF);
    pending.texpage = page;
    pending.clut = texture >> 16;
    pending.texWindow = from.textureWindow;
    pending.hdIndex = -1;
    pending.flags = scale * 256;
    if (textured) pending.flags += kFlagTextured;
    if (textured && raw) pending.flags += kFlagRaw;
    if (from.maskSet) pending.flags += kFlagSetMask;
    // Untextured rectangles need no texture lookup or sync.
    if (!textured) return;

    if (hook) {
        // This is the lowest texel covered. A flipped rectangle with u 10 and width 4 spans texels
        // 7 to 10.
        const int32_t lowU = flipX ? u - width + 1 : u;
        const int32_t lowV = flipY ? v - height + 1 : v;
        lookupHdTexture(page, from.textureWindow, lowU, lowU + width - 1, lowV, lowV + height - 1);
    }
    const auto u0 = static_cast<int32_t>(pending.u[0]);
    const auto u1 = static_cast<int32_t>(pending.u[1]);
    const auto v0 = static_cast<int32_t>(pending.v[0]);
    const auto v1 = static_cast<int32_t>(pending.v[1]);
    syncTexturePage(from, page, pending.clut, pending.texWindow, std::min(u0, u1), std::max(u0, u1), std::min(v0, v1),
                    std::max(v0, v1));
}

// Replaces the pending x positions only when a primitive is pending and the count matches. A
// rectangle has count 2, so it takes exactly two values.
void GpuRenderer::onWidescreenVertices(const int32_t* xs, int32_t count) {
    if (!pending.pending || count != pending.count) return;
    std::copy(xs, xs + count, pending.x);
}

// A line is emitted straight away as one quad, after flushing any pending primitive.
void GpuRenderer::onLine(Gpu& from, int32_t x0, int32_t y0, uint32_t colour0, int32_t x1, int32_t y1,
                         uint32_t colour1, bool shaded, bool semiTransparent) {
    flushPolygon();
    boundRecording();
    takeDrawState(drawState, from);
    if (!shaded) colour1 = colour0;
    // The longer span is the major axis. The endpoints are swapped so the line runs toward
    // increasing major coordinate, and their colours go with them.
    const bool yMajor = std::abs(x1 - x0) < std::abs(y1 - y0);
    if (yMajor ? y1 < y0 : x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        std::swap(colour0, colour1);
    }
    const auto s = static_cast<float>(scale);
    const int32_t major = yMajor ? y1 - y0 : x1 - x0;
    const int32_t minor = yMajor ? x1 - x0 : y1 - y0;
    // A single-point line has a slope of zero.
    const float k = major == 0 ? 0.0f : static_cast<float>(minor) / static_cast<float>(major);
    float p0x, p0y, p1x, p1y, ox, oy;
    // Along the major axis, the quad runs from the start of the first pixel to the end of the last
    // one. Across it, the quad is one pixel thick around the pixel centres, shifted by half the
    // slope at each end. For example, an x-major line from (0,0) to (4,2) at scale 1 gives p0 (0,
    // 0.25) and p1 (5, 2.75).
    if (yMajor) {
        p0x = (static_cast<float>(x0) + 0.5f - k / 2) * s;
        p0y = static_cast<float>(y0) * s;
        p1x = (static_cast<float>(x1) + 0.5f + k / 2) * s;
        p1y = static_cast<float>(y1 + 1) * s;
        ox = s / 2;
        oy = 0;
    } else {
        p0x = static_cast<float>(x0) * s;
        p0y = (static_cast<float>(y0) + 0.5f - k / 2) * s;
        p1x = static_cast<float>(x1 + 1) * s;
        p1y = (static_cast<float>(y1) + 0.5f + k / 2) * s;
        ox = 0;
        oy = s / 2;
    }

    GpuVertex base;
    base.texpage = drawMode(from);
    base.flags = scale * 256;
    if (from.maskSet) base.flags += kFlagSetMask;
    if (ditherOn(base.texpage) && shaded) base.flags += kFlagDither;
    auto corner = [&](float px, float py, uint32_t colour) {
        GpuVertex vertex = base;
        toNdc(vertex, px, py);
        vertex.r = static_cast<float>(colour & 0xFF);
        vertex.g = static_cast<float>((colour >> 8) & 0xFF);
        vertex.b = static_cast<float>((colour >> 16) & 0xFF);
        batch_.push_back(vertex);
    };
    // The six corners form two triangles: the start edge with the far minus corner, then the end
    // edge with the near plus corner.
    batch_.clear();
    corner(p0x - ox, p0y - oy, colour0);
    corner(p1x - ox, p1y - oy, colour1);
    corner(p0x + ox, p0y + oy, colour0);
    corner(p1x - ox, p1y - oy, colour1);
    corner(p1x + ox, p1y + oy, colour1);
    corner(p0x + ox, p0y + oy, colour0);
    // Clipping uses the inclusive bounding box of the endpoints.
    const Bounds bounds{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    clipDraw(batch_, semiTransparent, false, from.maskCheck != 0, bounds);
}

// commandHdIndex is set only while this primitive's draws are appended, so appendVertices tags
// them with its hd texture and every other draw with -1.
void GpuRenderer::flushPolygon() {
    if (!pending.pending) return;
    pending.pending = false;
    commandHdIndex = pending.hdIndex;
    const PendingPrimitive& p = pending;
    const auto s = static_cast<float>(scale);
    batch_.clear();

    GpuVertex attributes;
    attributes.texpage = p.texpage;
    attributes.clut = p.clut;
    attributes.texWindow = p.texWindow;
    attributes.flags = p.flags;
    attributes.hd0 = p.hd0;
    attributes.hd1 = p.hd1;

    Bounds bounds;
    bool any = false;
    if (p.isRectangle) {
        // A rectangle uses two triangles on pixel edges, with no half-pixel shift, and takes its
        // colour from vertex 0.
        static constexpr int kCorners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : kCorners) {
            GpuVertex vertex = attributes;
            toNdc(vertex, static_cast<float>(p.x[c[0]]) * s, static_cast<float>(p.y[c[1]]) * s);
            vertex.r = p.r[0];
            vertex.g = p.g[0];
            vertex.b = p.b[0];
            vertex.u = p.u[c[0]];
            vertex.v = p.v[c[1]];
            batch_.push_back(vertex);
        }
        bounds = {p.x[0], p.y[0], p.x[1] - 1, p.y[1] - 1};
        any = true;
    } else {
        // A quad is split into triangles 0,1,2 and 1,2,3.
        static constexpr int kTriangles[2][3] = {{0, 1, 2}, {1, 2, 3}};
        for (int t = 0; t < (p.count == 4 ? 2 : 1); ++t) {
            const int* tri = kTriangles[t];
            const int32_t minX = std::min({p.x[tri[0]], p.x[tri[1]], p.x[tri[2]]});
            const int32_t maxX = std::max({p.x[tri[0]], p.x[tri[1]], p.x[tri[2]]});
            const int32_t minY = std::min({p.y[tri[0]], p.y[tri[1]], p.y[tri[2]]});
            const int32_t maxY = std::max({p.y[tri[0]], p.y[tri[1]], p.y[tri[2]]});
            // Only the oversized triangle is dropped; the other half of a quad can still draw.
            if (maxX - minX > kMaxTriangleWidth || maxY - minY > kMaxTriangleHeight) continue;
            float u[3] = {p.u[tri[0]], p.u[tri[1]], p.u[tri[2]]};
            float v[3] = {p.v[tri[0]], p.v[tri[1]], p.v[tri[2]]};
            if (p.textured) {
                const int32_t xs[3] = {p.x[tri[0]], p.x[tri[1]], p.x[tri[2]]};
                const int32_t ys[3] = {p.y[tri[0]], p.y[tri[1]], p.y[tri[2]]};
                // The recorded coordinates are whole texels plus one half.
                const int32_t us[3] = {static_cast<int32_t>(u[0]), static_cast<int32_t>(u[1]), static_cast<int32_t>(u[2])};
                const int32_t vs[3] = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2])};
                // The per-vertex coordinates are replaced by the stepped values that the console
                // walk yields at each vertex.
                steppedCoordinates(xs, ys, us, scale, u);
                steppedCoordinates(xs, ys, vs, scale, v);
                // Packs this triangle's whole-texel ranges as min u, max u, min v and max v, one
                // byte each from the low end. For example, u 10 to 20 and v 5 to 9 give
                // 0x0905140A.
                attributes.hold = static_cast<uint32_t>(std::min({us[0], us[1], us[2]})) |
                                  static_cast<uint32_t>(std::max({us[0], us[1], us[2]})) << 8 |
                                  static_cast<uint32_t>(std::min({vs[0], vs[1], vs[2]})) << 16 |
                                  static_cast<uint32_t>(std::max({vs[0], vs[1], vs[2]})) << 24;
            }
            for (int i = 0; i < 3; ++i) {
                const int k = tri[i];
                GpuVertex vertex = attributes;
                // The half-pixel shift puts each vertex at the centre of the first target pixel of
                // its native pixel.
                toNdc(vertex, static_cast<float>(p.x[k]) * s + 0.5f, static_cast<float>(p.y[k]) * s + 0.5f);
                vertex.r = p.r[k];
                vertex.g = p.g[k];
                vertex.b = p.b[k];
                vertex.u = u[i];
                vertex.v = v[i];
                batch_.push_back(vertex);
            }
            if (!any) {
                bounds = {minX, minY, maxX, maxY};
                any = true;
            } else {
                bounds = {std::min(bounds.left, minX), std::min(bounds.top, minY), std::max(bounds.right, maxX),
                          std::max(bounds.bottom, maxY)};
            }
        }
    }
    // If both triangles were dropped, nothing is recorded.
    if (any) clipDraw(batch_, p.semiTransparent, p.textured, p.checkMask, bounds);
    commandHdIndex = -1;
}

// Intersects the bounds with the drawing area and the VRAM, then records one or two draws
// depending on semi-transparency and texturing. Only drawn areas are marked dirty.
void GpuRenderer::clipDraw(std::vector<GpuVertex>& batch, bool semiTransparent, bool textured, bool checkMask,
                           Bounds bounds) {
    if (batch.empty()) return;
    Bounds clipped;
    clipped.left = std::max({bounds.left, drawState[0], 0});
    clipped.top = std::max({bounds.top, drawState[1], 0});
    clipped.right = std::min({bounds.right, drawState[2], static_cast<int32_t>(Gpu::kVramWidth) - 1});
    clipped.bottom = std::min({bounds.bottom, drawState[3], static_cast<int32_t>(Gpu::kVramHeight) - 1});
    if (clipped.left > clipped.right || clipped.top > clipped.bottom) return;

    // Bits 5 and 6 of the first vertex's draw mode hold the blend mode.
    const uint32_t mode = (batch[0].texpage >> 5) & 3;
    const int base = checkMask ? kMaskPipelineBase : 0;
    if (!semiTransparent) {
        appendDraw(batch, 0, base, clipped);
    } else if (textured) {
        // A textured semi-transparent primitive is drawn twice: once with the opaque-texel flag,
        // then once more with the semi-texel flag through the blend path.
        appendDraw(batch, kFlagOpaqueTexels, base, clipped);
        appendSemiTransparent(batch, kFlagSemiTexels, mode, base, clipped);
    } else {
        appendSemiTransparent(batch, 0, mode, base, clipped);
    }
    markDirty(clipped);
}

void GpuRenderer::appendSemiTransparent(std::vector<GpuVertex>& batch, uint32_t extra, uint32_t mode, int base,
                                        const Bounds& clipped) {
    // A mask-checked mode 0 draw snapshots the target area first and draws on the base pipeline
    // with the average flags. Every other case selects pipeline base + 1 + mode and adds (mode +
    // 4) * 4096; for example, mode 2 adds 24576 and picks base + 3.
    if (base == kMaskPipelineBase && mode == 0) {
        GpuDrawCommand snapshot;
        snapshot.kind = static_cast<uint8_t>(GpuCommandKind::Snapshot);
        snapshot.target = currentTarget;
        snapshot.x = clipped.left;
        snapshot.y = clipped.top;
        snapshot.w = clipped.right - clipped.left + 1;
        snapshot.h = clipped.bottom - clipped.top + 1;
        commands.push_back(snapshot);
        appendDraw(batch, extra + kFlagBlend + kFlagAverage, base, clipped);
    } else {
        appendDraw(batch, extra + (mode + 4) * 4096, base + 1 + static_cast<int>(mode), clipped);
    }
}

// extra is subtracted again afterwards, so the same batch can be appended a second time with
// different flags.
void GpuRenderer::appendDraw(std::vector<GpuVertex>& batch, uint32_t extra, int pipeline, const Bounds& clipped) {
    for (GpuVertex& vertex : batch) vertex.flags += extra;
    appendVertices(batch.data(), batch.size(), pipeline, clipped);
    for (GpuVertex& vertex : batch) vertex.flags -= extra;
}

// The bounds are scaled into target pixels for the scissor. For example, left 10 and right 19 at
// scale 2 give x 20 and w 20.
void GpuRenderer::appendVertices(const GpuVertex* batch, size_t count, int pipeline, const Bounds& bounds) {
    const auto first = static_cast<uint32_t>(vertices.size());
    vertices.insert(vertices.end(), batch, batch + count);
    const auto s = static_cast<int32_t>(scale);
    GpuDrawCommand draw;
    draw.kind = static_cast<uint8_t>(GpuCommandKind::Draw);
    draw.pipeline = static_cast<uint8_t>(pipeline);
    draw.target = currentTarget;
    draw.first = first;
    draw.count = static_cast<uint32_t>(count);
    draw.x = bounds.left * s;
    draw.y = bounds.top * s;
    draw.w = (bounds.right - bounds.left + 1) * s;
    draw.h = (bounds.bottom - bounds.top + 1) * s;
    draw.hdIndex = commandHdIndex;
    // A draw is merged into the previous command when all of its state matches and its vertices
    // directly follow, so replay issues a single draw call for both.
    if (!commands.empty()) {
        GpuDrawCommand& last = commands.back();
        if (last.kind == draw.kind && last.pipeline == draw.pipeline && last.target == draw.target &&
            last.x == draw.x && last.y == draw.y && last.w == draw.w && last.h == draw.h &&
            last.hdIndex == draw.hdIndex && last.first + last.count == first) {
            last.count += draw.count;
            return;
        }
    }
    commands.push_back(draw);
}

// Dirty tracking uses 32 by 32 native-pixel tiles, and the indices wrap by the tile counts. For
// example, columns 40 to 70 mark tiles 1 and 2.
void GpuRenderer::markDirty(const Bounds& rect) {
    for (int32_t row = rect.top / 32; row <= rect.bottom / 32; ++row) {
        for (int32_t column = rect.left / 32; column <= rect.right / 32; ++column) {
            dirty[currentTarget][static_cast<uint32_t>(row) % kTileRows][static_cast<uint32_t>(column) % kTileColumns] =
                1;
        }
    }
}

}  // namespace zevrik
