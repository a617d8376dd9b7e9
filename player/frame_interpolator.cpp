/*
 * Builds in-between pictures from two captured GPU frames. captureFrame takes the command log, in
 * which each record is a count word followed by that many words and a zero count plus one word
 * ends a frame. It sorts the records into per-frame packet lists, and endFrame rotates newest into
 * previous. The newest frame's primitives are then paired with the previous frame's by
 * primitiveKey and vertex distance, and decidePairable decides whether interpolation is allowed.
 * select then either returns one frame as it was, or moves the paired vertices part of the way
 * with lerpPrimitives and replays the packets on replayGpu, over the newest frame's VRAM.
 */
#include "player/frame_interpolator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "core/util/hash.h"

namespace zevrik {

namespace {

// Mixed into every key, and the key of an empty word run.
constexpr uint64_t kPrimitiveKeySeed = 0x14650FB0739D0383ull;
constexpr uint32_t kResetCommandBuffer = 0x01000000;  // GP1(01h)
// decidePairable tracks these two commands to learn the drawing area in force at the first
// primitive.
constexpr uint8_t kSetDrawAreaTopLeft = 0xE3;
constexpr uint8_t kSetDrawAreaBottomRight = 0xE4;

// Sign-extended 11-bit vertex coordinates of a GP0 position word.
int32_t vertexX(uint32_t word) { return static_cast<int32_t>(word << 21) >> 21; }
// Y lives in bits 16–26: shifting left 5 puts bit 26 at the sign bit. A word of 0x07FF0000 gives Y
// = -1.
int32_t vertexY(uint32_t word) { return static_cast<int32_t>(word << 5) >> 21; }

bool textured(uint8_t command) {
    // Only polygons and rectangles with bit 2 set use a texture: 0x2C does, 0x28 does not.
    return ((command >= 0x20 && command <= 0x3F) || (command >= 0x60 && command <= 0x7F)) && (command & 0x04);
}

// Calls visit(start, count) for every packet record (count > 0) in order,
// with the record's number; stops at a record that does not fit.
template <typename Visit>
void forEachRecord(const std::vector<uint32_t>& packets, Visit visit) {
    const size_t size = packets.size();
    size_t record = 0;
    for (size_t i = 0; i < size;) {
        const uint64_t count = packets[i];
        // Since i < size, the comparison cannot underflow. A count running past the end ends the
        // walk, and so does a zero count.
        if (count == 0 || count > size - i - 1) return;
        // Record numbers count only the records visited, so they line up with the entries of
        // matches.
        visit(record++, i, static_cast<uint32_t>(count));
        i += 1 + count;
    }
}

// The record at `start` is a primitive whose words all lie in `packets`.
const Gp0Layout* primitiveAt(const std::vector<uint32_t>& packets, size_t start, Gp0Layout& layout) {
    if (start >= packets.size()) return nullptr;
    const uint32_t count = packets[start];
    if (count == 0 || count > packets.size() - start - 1) return nullptr;
    layout = gp0Layout(static_cast<uint8_t>(packets[start + 1] >> 24));
    // Commands with no vertices give a zero layout. The count check also refuses a record that
    // holds more or fewer words than one primitive.
    if (layout.vertices == 0 || layout.words != count) return nullptr;
    return &layout;
}

}  // namespace

// Gives where each vertex word sits among a command's words. A flat textured quad, 0x2C, has
// stride 2, positions 1, 3, 5 and 7, and 9 words. A Gouraud textured quad, 0x3C, has stride 3,
// positions 1, 4, 7 and 10, and 12 words.
Gp0Layout gp0Layout(uint8_t c) {
    auto polygon = [](uint32_t vertices, uint32_t first, uint32_t stride, uint32_t words) {
        Gp0Layout l;
        l.vertices = vertices;
        for (uint32_t v = 0; v < vertices; ++v) l.position[v] = first + v * stride;
        l.words = words;
        return l;
    };
    if (c >= 0x20 && c <= 0x3F) {
        const bool quad = c & 0x08;
        const bool tex = c & 0x04;
        const bool gouraud = c & 0x10;
        const uint32_t vertices = quad ? 4 : 3;
        const uint32_t stride = 1 + (tex ? 1 : 0) + (gouraud ? 1 : 0);
        // Gouraud polygons carry a colour word before every vertex but the first.
        return polygon(vertices, 1, stride, 1 + vertices * stride - (gouraud ? 1 : 0));
    }
    if (c >= 0x40 && c <= 0x47) return polygon(2, 1, 1, 3);
    if (c >= 0x50 && c <= 0x57) return polygon(2, 1, 2, 4);
    if (c >= 0x60 && c <= 0x7F) {
        // Rectangles have a texture word when bit 2 is set, and a size word when bits 3–4 are
        // zero. 0x64 takes 4 words and 0x7C takes 3.
        const uint32_t words = 2 + ((c & 0x04) ? 1 : 0) + (((c >> 3) & 3) == 0 ? 1 : 0);
        return polygon(1, 1, 1, words);
    }
    return {};
}

// Vertex positions never enter the key, so a moved primitive still finds its twin. Untextured
// commands are keyed by their 24-bit colour word; textured polygons are keyed by the word after
// each vertex; rectangles are keyed by every word after their vertex.
uint64_t primitiveKey(const uint32_t* words, size_t count) {
    if (count == 0) return kPrimitiveKeySeed;
    const uint8_t command = static_cast<uint8_t>(words[0] >> 24);
    const bool isRect = command >= 0x60 && command <= 0x7F;
    uint64_t key = 0;
    if (textured(command)) {
        key = command ^ kPrimitiveKeySeed;
    } else {
        key = ((words[0] & 0xFFFFFF) ^ command ^ kPrimitiveKeySeed) * kFnv64Prime;
    }
    if (textured(command) && !isRect) {
        const Gp0Layout layout = gp0Layout(command);
        for (uint32_t v = 0; v < layout.vertices; ++v) {
            const size_t at = layout.position[v] + 1;
            // The at < count guard keeps a short word run from being read past its end.
            if (at < count) key = (key ^ words[at]) * kFnv64Prime;
        }
    }
    if (isRect) {
        for (size_t i = 2; i < count; ++i) key = (key ^ words[i]) * kFnv64Prime;
    }
    return key;
}

// Indexes the previous frame's primitives by key, listing their record offsets. Each newest
// primitive takes, from among the first kMaxCandidates entries under its key, the one whose first
// vertex is nearest. That entry leaves the list, so each previous primitive is paired at most
// once. matches gets one entry per newest record: an offset into previous, or -1.
MatchResult matchPrimitives(const std::vector<uint32_t>& previous, const std::vector<uint32_t>& newest) {
    std::unordered_map<uint64_t, std::vector<int32_t>> index;
    Gp0Layout layout;
    forEachRecord(previous, [&](size_t, size_t start, uint32_t count) {
        if (primitiveAt(previous, start, layout)) {
            index[primitiveKey(&previous[start + 1], count)].push_back(static_cast<int32_t>(start));
        }
    });

    MatchResult result;
    forEachRecord(newest, [&](size_t, size_t start, uint32_t count) {
        int32_t match = -1;
        if (const Gp0Layout* l = primitiveAt(newest, start, layout)) {
            ++result.primitiveCount;
            const auto found = index.find(primitiveKey(&newest[start + 1], count));
            // A list can be empty here when earlier primitives have used up all its entries.
            if (found != index.end() && !found->second.empty()) {
                std::vector<int32_t>& list = found->second;
                const uint32_t here = newest[start + 1 + l->position[0]];
                const size_t candidates = std::min<size_t>(list.size(), FrameInterpolator::kMaxCandidates);
                size_t best = 0;
                int64_t bestDistance = -1;
                for (size_t k = 0; k < candidates; ++k) {
                    // Same key, same command byte: the candidate has this layout.
                    const uint32_t there = previous[static_cast<size_t>(list[k]) + 1 + l->position[0]];
                    // This is a Manhattan distance: (10,5) against (13,1) gives 3 + 4 = 7.
                    const int64_t d = std::abs(vertexX(here) - vertexX(there)) + std::abs(vertexY(here) - vertexY(there));
                    if (bestDistance < 0 || d < bestDistance) {
                        bestDistance = d;
                        best = k;
                    }
                }
                match = list[best];
                // The chosen entry is swapped with the last one and popped, which reorders the
                // candidates for later lookups.
                list[best] = list.back();
                list.pop_back();
                ++result.matchedCount;
            }
        }
        result.matches.push_back(match);
    });
    return result;
}

// Starts from a copy of newest, so any primitive that is unmatched, refused or moved too far keeps
// its newest words. A pair is moved only when both records are whole primitives of one layout and
// no vertex moved more than maxDistance on either axis.
void lerpPrimitives(const std::vector<uint32_t>& previous, const std::vector<uint32_t>& newest,
                    const std::vector<int32_t>& matches, double t, int32_t maxDistance,
                    std::vector<uint32_t>& out) {
    out = newest;
    Gp0Layout layout;
    Gp0Layout before;
    forEachRecord(newest, [&](size_t record, size_t start, uint32_t) {
        if (record >= matches.size() || matches[record] < 0) return;
        const Gp0Layout* l = primitiveAt(newest, start, layout);
        const auto m = static_cast<size_t>(matches[record]);
        // The paired record must be a whole primitive of the same layout.
        const Gp0Layout* p = primitiveAt(previous, m, before);
        if (!l || !p || p->words != l->words || p->vertices != l->vertices ||
            !std::equal(l->position, l->position + l->vertices, p->position))
            return;
        for (uint32_t v = 0; v < l->vertices; ++v) {
            const uint32_t a = previous[m + l->position[v] + 1];
            const uint32_t b = newest[start + l->position[v] + 1];
            if (std::abs(vertexX(b) - vertexX(a)) > maxDistance || std::abs(vertexY(b) - vertexY(a)) > maxDistance) return;
        }
        for (uint32_t v = 0; v < l->vertices; ++v) {
            const uint32_t a = previous[m + l->position[v] + 1];
            const uint32_t b = newest[start + l->position[v] + 1];
            // lround rounds halves away from zero: from x 10 to x 20 at t = 0.25 gives 12.5, which
            // becomes 13.
            const long x = std::lround(vertexX(a) + (vertexX(b) - vertexX(a)) * t);
            const long y = std::lround(vertexY(a) + (vertexY(b) - vertexY(a)) * t);
            // The whole position word is rewritten, with y in the upper 16 bits and x in the lower
            // 16.
            out[start + l->position[v] + 1] = static_cast<uint32_t>(y) << 16 | (static_cast<uint32_t>(x) & 0xFFFF);
        }
    });
}

FrameInterpolator::FrameInterpolator() = default;

// Both frames go back to an empty 320×240 display at (0,0), and frame counting starts over.
void FrameInterpolator::reset() {
    for (InterpFrame* f : {&previous, &newest}) {
        f->packets.clear();
        f->vram.clear();
        f->displayX = f->displayY = 0;
        f->displayWidth = 320;
        f->displayHeight = 240;
        f->displayFlags = 0;
        f->frame = 0;
    }
    current.clear();
    replayPackets.clear();
    framesCaptured = 0;
    matches.clear();
    primitiveCount = matchedCount = 0;
    pairable = false;
    currentOverflowed_ = false;
}

void FrameInterpolator::endFrame(uint32_t start, const Gpu& gpu, uint64_t frame) {
    // The swaps keep each vector's storage: current's packets become newest's, and the old packets
    // come back as current's buffer, emptied.
    std::swap(previous, newest);
    std::swap(newest.packets, current);
    current.clear();
    // The frame lost records to the bound: it is kept without packets, so
    // neither it nor the next frame is interpolated from a partial list.
    if (currentOverflowed_) newest.packets.clear();
    currentOverflowed_ = false;
    // The marker word holds the display start, with x in its low 16 bits and y in its high 16.
    newest.displayX = static_cast<uint16_t>(start & 0xFFFF);
    newest.displayY = static_cast<uint16_t>(start >> 16);
    newest.displayWidth = gpu.displayWidth;
    newest.displayHeight = gpu.displayHeight;
    // decidePairable reads the 24-bit flag from the low byte.
    newest.displayFlags = uint32_t{gpu.display24Bit} | uint32_t{gpu.displayPal} << 8 |
                          uint32_t{gpu.displayInterlace} << 16;
    newest.frame = frame;
    ++framesCaptured;
}

bool FrameInterpolator::captureFrame(std::vector<uint32_t>& log, const Gpu& gpu, uint64_t frame) {
    bool ended = false;
    const size_t size = log.size();
    for (size_t i = 0; i < size;) {
        const uint64_t count = log[i];
        if (count == 0) {
            // A marker missing its word, like a record cut short, ends the parse. The log is still
            // cleared below, so those words are dropped.
            if (i + 1 >= size) break;  // a marker without its word
            endFrame(log[i + 1], gpu, frame);
            ended = true;
            i += 2;
            continue;
        }
        if (count > size - i - 1) break;  // a record cut short
        // Once the bound is hit, everything else up to the next frame marker is discarded too.
        if (currentOverflowed_ || current.size() + 1 + count > kMaxCurrentWords) {
            currentOverflowed_ = true;
            current.clear();
        } else {
            current.insert(current.end(), log.begin() + static_cast<std::ptrdiff_t>(i),
                           log.begin() + static_cast<std::ptrdiff_t>(i + 1 + count));
        }
        i += 1 + count;
    }
    log.clear();
    // With several markers in one log, endFrame runs for each, but matching is done once, for the
    // last pair.
    if (!ended) return false;

    newest.vram.assign(gpu.vram.begin(), gpu.vram.end());
    // On the first frame, previous gets a copy of the VRAM, so select has a picture to show for t
    // <= 0.
    if (previous.vram.empty()) previous.vram = newest.vram;
    MatchResult result = matchPrimitives(previous.packets, newest.packets);
    matches = std::move(result.matches);
    primitiveCount = result.primitiveCount;
    matchedCount = result.matchedCount;
    pairable = decidePairable();
    return true;
}

bool FrameInterpolator::decidePairable() const {
    if (framesCaptured < 2) return false;
    if ((newest.displayFlags & 0xFF) != 0) return false;
    if (newest.displayWidth != previous.displayWidth || newest.displayHeight != previous.displayHeight) return false;
    // At least half the primitives must be paired: with 10 primitives, 5 matches pass and 4 fail.
    if (primitiveCount == 0 || uint64_t{matchedCount} * 2 < primitiveCount) return false;

    // The frame must draw where it is shown: at its first primitive the
    // drawing area holds the display start.
    uint32_t topLeft = 0;
    uint32_t bottomRight = 0;
    bool inside = false;
    bool found = false;
    Gp0Layout layout;
    forEachRecord(newest.packets, [&](size_t, size_t start, uint32_t) {
        if (found) return;
        const uint32_t word = newest.packets[start + 1];
        const auto command = static_cast<uint8_t>(word >> 24);
        if (command == kSetDrawAreaTopLeft) topLeft = word;
        if (command == kSetDrawAreaBottomRight) bottomRight = word;
        if (!primitiveAt(newest.packets, start, layout)) return;
        found = true;
        // The drawing-area words hold x in bits 0–9 and y in bits 10–18. With no E3 or E4 before
        // the first primitive, both stay 0, and only a display start of (0,0) counts as inside.
        const uint32_t x1 = topLeft & 0x3FF;
        const uint32_t y1 = (topLeft >> 10) & 0x1FF;
        const uint32_t x2 = bottomRight & 0x3FF;
        const uint32_t y2 = (bottomRight >> 10) & 0x1FF;
        inside = x1 <= newest.displayX && newest.displayX <= x2 && y1 <= newest.displayY && newest.displayY <= y2;
    });
    return inside;
}

double FrameInterpolator::fraction(double time) const {
    // With equal or reversed frame numbers the newest frame is shown as it is.
    if (newest.frame <= previous.frame) return 1.0;
    // Time is measured from the newest frame: frames 10 and 11 with time 11.5 give 0.5.
    return (time - static_cast<double>(newest.frame)) / static_cast<double>(newest.frame - previous.frame);
}

// A picture at or past 1 is the newest frame; at or below 0, or when the frames cannot be paired,
// it is the previous frame. The in-between picture points at replayGpu's VRAM.
InterpPicture FrameInterpolator::select(double t) {
    auto from = [](const InterpFrame& f, const std::vector<uint16_t>* vram) {
        InterpPicture p;
        p.vram = vram;
        p.displayX = f.displayX;
        p.displayY = f.displayY;
        p.displayWidth = f.displayWidth;
        p.displayHeight = f.displayHeight;
        p.displayFlags = f.displayFlags;
        return p;
    };
    if (t >= 1) return from(newest, &newest.vram);
    if (t <= 0 || !pairable) return from(previous, &previous.vram);

    lerpPrimitives(previous.packets, newest.packets, matches, t, kMaxDistance, replayPackets);
    replayGpu.loadVram(newest.vram);
    // The reset makes sure no half-read command from the last replay takes up the first words of
    // this one.
    replayGpu.writeGp1(kResetCommandBuffer);
    // A widescreen marker left half read by the last replay starts afresh.
    replayGpu.markerState = 0;
    replayGpu.markerPending = 0;
    forEachRecord(replayPackets, [&](size_t, size_t start, uint32_t count) {
        for (uint32_t k = 0; k < count; ++k) replayGpu.writeGp0(replayPackets[start + 1 + k]);
    });
    return from(newest, &replayGpu.vram);
}

}  // namespace zevrik
