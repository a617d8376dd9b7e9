// The one link between the update workers and the window: an unbounded
// channel of UpdateMessage plus a repaint request. Workers hold a sender,
// which owns its share of the channel, so a worker that outlives the window
// finds the channel closed instead of touching freed state.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace launcher {

struct ReleaseInfo {
  std::string tag;
  std::string packageUrl;
  std::string checksumUrl;
};

struct UpdateMessage {
  enum class Kind { Available, Failed, Installed };
  Kind kind = Kind::Failed;
  ReleaseInfo release;  // Available
  std::string error;    // Failed
};

// What the window shows about updates.
struct UpdateState {
  enum class Kind { Idle, Available, Downloading, Failed };
  Kind kind = Kind::Idle;
  ReleaseInfo release;  // Available
  std::string error;    // Failed
};

namespace detail {
struct ChannelState {
  std::mutex mutex;
  std::deque<UpdateMessage> queue;
  bool open = true;
  std::function<void()> repaint;
};
}  // namespace detail

class UpdateSender {
 public:
  explicit UpdateSender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
  // Queues the message and asks the window for a frame; false when the
  // window has gone.
  bool send(UpdateMessage message);

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

class UpdateReceiver {
 public:
  UpdateReceiver();
  ~UpdateReceiver();  // closes the channel
  UpdateReceiver(const UpdateReceiver&) = delete;
  UpdateReceiver& operator=(const UpdateReceiver&) = delete;

  UpdateSender sender() const { return UpdateSender(state_); }
  // Never blocks; none when nothing is queued.
  std::optional<UpdateMessage> tryReceive();
  // Called (from a worker thread, under the channel's lock) after each send.
  void setRepaint(std::function<void()> repaint);

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

}  // namespace launcher
