/*
 * Implements the channel over state the receiver creates and shares with every sender it hands
 * out; send queues a message and then calls the stored repaint callback while still holding the
 * channel's lock, and the receiver's destructor closes the channel.
 */
#include "launcher/update_channel.h"

namespace launcher {

bool UpdateSender::send(UpdateMessage message) {
  std::lock_guard lock(state_->mutex);
  if (!state_->open) return false;
  state_->queue.push_back(std::move(message));
  // Runs under the lock, so the callback must not send or receive on this channel.
  if (state_->repaint) state_->repaint();
  return true;
}

UpdateReceiver::UpdateReceiver() : state_(std::make_shared<detail::ChannelState>()) {}

UpdateReceiver::~UpdateReceiver() {
  std::lock_guard lock(state_->mutex);
  state_->open = false;
  // Resetting releases whatever the callback captured, since senders may keep the state alive
  // after the window has gone.
  state_->repaint = nullptr;
  state_->queue.clear();
}

std::optional<UpdateMessage> UpdateReceiver::tryReceive() {
  std::lock_guard lock(state_->mutex);
  if (state_->queue.empty()) return std::nullopt;
  UpdateMessage m = std::move(state_->queue.front());
  state_->queue.pop_front();
  return m;
}

void UpdateReceiver::setRepaint(std::function<void()> repaint) {
  std::lock_guard lock(state_->mutex);
  state_->repaint = std::move(repaint);
}

}  // namespace launcher
