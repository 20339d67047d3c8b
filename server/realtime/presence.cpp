// Presence: what each channel tracks, the state a joining channel is sent and the diffs its
// topic is told of.
#include "realtime/hub.h"

#include "core/util.h"
#include "realtime/hub_internal.h"

namespace corvane::realtime {

using nlohmann::json;

// Keeps one tracked presence per joined channel and tells the topic when it changes. A track or
// untrack frame swaps the channel's stored meta under the connection's mutex, replies, then sends
// a presence_diff through the hub. The hub's presenceMutex_ is held from before the swap until the
// diff is sent, so diffs go out in the order the metas changed. The state for a topic is not
// stored apart: it is gathered from the channels on request.
void Connection::presence(const std::string& topic, const json& payload, const json& ref, const json& joinRef) {
    const std::string what = stringField(payload, "event");
    if (what != "track" && what != "untrack") {
        reply(topic, ref, joinRef, "error", {{"reason", "presence event must be track or untrack"}});
        return;
    }
    json meta = payload.value("payload", json::object());
    if (!meta.is_object()) {
        reply(topic, ref, joinRef, "error", {{"reason", "presence payload must be an object"}});
        return;
    }
    std::lock_guard presenceLock(hub_.presenceMutex_);
    std::string key;
    bool isPrivate = false;
    std::optional<Leave> left;
    json joined;
    {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(topic);
        if (it == channels_.end()) return;
        Channel& ch = it->second;
        key = ch.presenceKey;
        isPrivate = ch.isPrivate;
        // Copied before takePresence clears it, because a repeated track links the new meta to the
        // old phx_ref through phx_ref_prev.
        std::optional<json> previous = ch.presenceMeta;
        left = takePresence(ch);
        if (what == "track") {
            meta["phx_ref"] = randomToken(12);
            if (previous) meta["phx_ref_prev"] = (*previous)["phx_ref"];
            ch.presenceMeta = meta;
            ch.presenceEnabled = true;
            joined = meta;
        }
    }
    reply(topic, ref, joinRef, "ok", json::object());
    json joins = json::object(), leaves = json::object();
    // A first track fills only joins and an untrack only leaves; a second track sends both under
    // one key. An untrack with nothing tracked is acknowledged but announces nothing.
    if (!joined.is_null()) joins[key] = {{"metas", json::array({joined})}};
    if (left) leaves[key] = {{"metas", json::array({left->meta})}};
    if (!joins.empty() || !leaves.empty()) hub_.announce(topic, isPrivate, joins, leaves);
}

std::optional<Connection::Leave> Connection::takePresence(Channel& channel) {
    if (!channel.presenceMeta) return std::nullopt;
    Leave left{channel.topic, channel.isPrivate, channel.presenceKey, *channel.presenceMeta};
    channel.presenceMeta.reset();
    return left;
}

void Hub::announce(const std::string& topic, bool isPrivate, const json& joins, const json& leaves) {
    fanOut(topic, isPrivate, "presence_diff", json{{"joins", joins}, {"leaves", leaves}}.dump(), nullptr, true);
}

// Locks presenceMutex_ itself, and std::mutex is not recursive, so the caller must not already
// hold it.
void Hub::announceLeaves(const std::vector<Connection::Leave>& leaves) {
    if (leaves.empty()) return;
    std::lock_guard presenceLock(presenceMutex_);
    for (const auto& l : leaves)
        announce(l.topic, l.isPrivate, json::object(), {{l.key, {{"metas", json::array({l.meta})}}}});
}

json Hub::presenceState(const std::string& topic, bool isPrivate) {
    std::vector<std::shared_ptr<Connection>> conns;
    {
        std::lock_guard lock(mutex_);
        conns.assign(connections_.begin(), connections_.end());
    }
    json state = json::object();
    for (auto& c : conns) {
        std::lock_guard lock(c->mutex_);
        auto it = c->channels_.find(topic);
        if (it == c->channels_.end() || it->second.isPrivate != isPrivate || !it->second.presenceMeta) continue;
        // Sockets sharing a key share one entry: two of them tracking as "u1" give one "u1" with
        // two metas.
        json& entry = state[it->second.presenceKey];
        if (!entry.contains("metas")) entry["metas"] = json::array();
        entry["metas"].push_back(*it->second.presenceMeta);
    }
    return state;
}

}  // namespace corvane::realtime
