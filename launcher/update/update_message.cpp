/*
 * Implements the channel as one mutex-guarded deque shared by both ends; the receiver's destructor
 * marks it closed so later sends are refused.
 */
#include "launcher/update/update_message.h"

namespace launcher {

bool UpdateSender::send(UpdateMessage message) const {
    std::lock_guard lock(state_->mutex);
    // After the receiver is gone the message is dropped, and false tells the worker so.
    if (state_->receiverGone) return false;
    state_->queue.push_back(std::move(message));
    return true;
}

UpdateReceiver::~UpdateReceiver() {
    if (!state_) return;  // moved from
    std::lock_guard lock(state_->mutex);
    state_->receiverGone = true;
    // Clearing frees queued messages now rather than when the last sender releases the shared
    // state.
    state_->queue.clear();
}

std::optional<UpdateMessage> UpdateReceiver::tryReceive() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    UpdateMessage message = std::move(state_->queue.front());
    state_->queue.pop_front();
    return message;
}

UpdateChannel makeUpdateChannel() {
    auto state = std::make_shared<detail::ChannelState>();
    return UpdateChannel{UpdateSender(state), UpdateReceiver(state)};
}

}  // namespace launcher
