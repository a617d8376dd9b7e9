// Messages of the update workers to the window, and the channel that carries
// them. The window keeps the receiving end and drains it every frame; each
// worker owns a copy of the sending end.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace launcher {

// The result of a successful release check.
struct ReleaseInfo {
    std::string tag;      // "tag_name" as published, e.g. "v0.1.2"
    std::string zip_url;  // link of the update package
    std::string sha_url;  // link of its checksum file
};

struct UpdateMessage {
    struct Available { ReleaseInfo release; };
    struct Installed {};
    struct Failed { std::string text; };
    std::variant<Available, Installed, Failed> value;
};

// Asks the window to draw a frame soon, so that it drains the channel. Safe to
// call from any thread.
using RepaintRequest = std::function<void()>;

namespace detail {
struct ChannelState {
    std::mutex mutex;
    std::deque<UpdateMessage> queue;
    bool receiverGone = false;
};
}  // namespace detail

// Sending end: never blocks; a message sent after the receiver has gone is
// dropped without notice.
class UpdateSender {
public:
    explicit UpdateSender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
    bool send(UpdateMessage message) const;

private:
    std::shared_ptr<detail::ChannelState> state_;
};

// Receiving end, owned by the window.
class UpdateReceiver {
public:
    explicit UpdateReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
    UpdateReceiver(UpdateReceiver&&) = default;
    UpdateReceiver& operator=(UpdateReceiver&&) = default;
    UpdateReceiver(const UpdateReceiver&) = delete;
    UpdateReceiver& operator=(const UpdateReceiver&) = delete;
    ~UpdateReceiver();

    std::optional<UpdateMessage> tryReceive();

private:
    std::shared_ptr<detail::ChannelState> state_;
};

// One unbounded first-in first-out channel.
struct UpdateChannel {
    UpdateSender sender;
    UpdateReceiver receiver;
};
UpdateChannel makeUpdateChannel();

}  // namespace launcher
