/*
 * Step waits out the time left to the deadline, resets it after too much lag, then adds length.
 */
#include "player/pacer.h"

namespace zevrik {

void Pacer::step(uint64_t length) {
    if (unthrottled_) return;
    const uint64_t now = clock_();
    if (now < deadline_) {
        delay_(deadline_ - now);
    } else if (now - deadline_ > kResyncLagNs) {
        deadline_ = now;
    }
    deadline_ += length;
}

}  // namespace zevrik
