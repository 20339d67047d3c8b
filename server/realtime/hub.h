#pragma once
// The realtime service behind the WebSocket: Phoenix channel frames in and out of each socket;
// one LISTEN connection whose change notes are sent to the channels that subscribed to them and
// whose users may see the row; broadcast and presence between the sockets joined to a topic.
// Plain C++ (no Beast): the socket side lives in websocket.cpp. The parts apart: hub.cpp (sockets,
// frames and the channel registry), filters.cpp, changes.cpp (postgres_changes), broadcast.cpp,
// presence.cpp.
#include "core/secrets.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvane::db {
class Pool;
}

namespace corvane::realtime {

// `col=op.value` with op one of eq neq lt lte gt gte in (`in.(a,b)`).
struct Filter {
    std::string column, op;
    std::vector<std::string> values;
    // Whether `value` (a JSON scalar of the row) passes.
    bool matches(const nlohmann::json& value) const;
};
// Parses the filter text; nullopt when it is not of the supported form.
std::optional<Filter> parseFilter(const std::string& text);

struct Binding {
    std::string event, schema, table, filterText;  // as the client sent them
    std::optional<Filter> filter;
    std::int64_t id = 0;
};
// The subscription id the join reply and change messages carry: a stable hash of the params.
std::int64_t bindingId(const std::string& event, const std::string& schema, const std::string& table,
                       const std::string& filter);

// The transport of one socket. Thread-safe: may be called from the dispatcher.
class Outlet {
public:
    virtual ~Outlet() = default;
    virtual void send(std::string frame) = 0;
    // A binary frame (broadcasts of raw bytes to sockets of protocol version 2).
    virtual void sendBinary(std::string frame) = 0;
    virtual void close() = 0;
    // Closes at once with a policy-violation close frame carrying `reason` (bad frames).
    virtual void reject(std::string reason) = 0;
};

class Hub;

// One socket's channels. Frames arrive on the socket's thread; the dispatcher reads the
// channels under `mutex_`.
class Connection {
public:
    Connection(Hub& hub, std::shared_ptr<Outlet> outlet, bool arrayFrames, std::string apiKey);
    void onText(const std::string& text);
    // Binary frames: the compact broadcast push of protocol version 2 clients.
    void onBinary(const std::string& bytes);

private:
    friend class Hub;
    struct Channel {
        std::string topic, joinRef;
        std::vector<Binding> bindings;
        nlohmann::json claims;
        std::string claimsText;
        long long exp = 0;
        // Private and public channels of one name are apart: broadcast and presence never cross.
        bool isPrivate = false;
        bool broadcastSelf = false, broadcastAck = false;
        bool presenceEnabled = true;
        std::string presenceKey;
        std::optional<nlohmann::json> presenceMeta;  // what this channel tracks, with its phx_ref
    };
    // A presence that left, to be announced to the topic.
    struct Leave {
        std::string topic;
        bool isPrivate;
        std::string key;
        nlohmann::json meta;
    };
    void handle(const std::string& topic, const std::string& event, const nlohmann::json& payload,
                const nlohmann::json& ref, const nlohmann::json& joinRef, std::size_t frameBytes);
    void broadcast(const std::string& topic, const nlohmann::json& payload, const nlohmann::json& ref,
                   const nlohmann::json& joinRef);
    // How a joined channel broadcasts: members-only, echoed to the sender, acknowledged.
    struct BroadcastMode {
        bool isPrivate = false, self = false, ack = false;
    };
    // None when the channel is not joined (or left meanwhile).
    std::optional<BroadcastMode> broadcastMode(const std::string& topic);
    // Whether this channel is joined; answers "unmatched topic" when not.
    bool joinedOrSayUnmatched(const std::string& topic, const nlohmann::json& ref, const nlohmann::json& joinRef);
    void presence(const std::string& topic, const nlohmann::json& payload, const nlohmann::json& ref,
                  const nlohmann::json& joinRef);
    // Takes the channel's presence away (under mutex_); none when it tracked nothing.
    static std::optional<Leave> takePresence(Channel& channel);
    void join(const std::string& topic, const nlohmann::json& payload, const nlohmann::json& ref,
              const nlohmann::json& joinRef);
    void refreshToken(const std::string& topic, const nlohmann::json& payload);
    // Frames: replies carry the request's ref; pushes ref null.
    std::string frame(const std::string& topic, const std::string& event, const nlohmann::json& payload,
                      const nlohmann::json& ref, const nlohmann::json& joinRef) const;
    // The same for a push whose payload is serialized already (one change, many channels).
    std::string pushFrame(const std::string& topic, const std::string& event, const std::string& payloadText,
                          const nlohmann::json& joinRef) const;
    void reply(const std::string& topic, const nlohmann::json& ref, const nlohmann::json& joinRef,
               const std::string& status, const nlohmann::json& response);
    void closeChannel(const std::string& topic, const std::string& message);

    Hub& hub_;
    std::shared_ptr<Outlet> outlet_;
    bool arrayFrames_;
    std::string apiKey_;
    std::mutex mutex_;
    std::map<std::string, Channel> channels_;  // by topic
};

class Hub {
public:
    Hub(const Secrets& secrets, std::string databaseUrl, db::Pool& pool);
    ~Hub();
    // Opens the LISTEN connection and starts the dispatcher thread.
    void start();
    // Stops the dispatcher; nothing is sent after it returns.
    void stop();

    bool apiKeyValid(const std::string& key) const;
    std::shared_ptr<Connection> open(std::shared_ptr<Outlet> outlet, bool arrayFrames, const std::string& apiKey);
    void closed(const std::shared_ptr<Connection>& connection);
    // After stop(), with the socket loop halted: forgets every connection and its socket, so
    // the sockets die with the loop.
    void dropAll();

    // The tables whose changes are published (all in schema public).
    static const std::set<std::string>& tables();

    // Channels one socket may have joined at once.
    static constexpr std::size_t kMaxChannelsPerSocket = 100;
    // The largest broadcast or presence frame a client may send.
    static constexpr std::size_t kMaxMessageBytes = 256 * 1024;

private:
    friend class Connection;
    struct Column {
        std::string name, type;
    };
    void run();
    // Sends `event` with `payloadText` to the channels joined to `topic` (private or public),
    // except `skip`'s; presence events only to channels with presence on.
    void fanOut(const std::string& topic, bool isPrivate, const std::string& event, const std::string& payloadText,
                const Connection* skip, bool presenceEvent);
    // Sends a broadcast of raw bytes (already in the binary frame form) to the version 2 sockets
    // of the topic; sockets of version 1 have no frame for raw bytes.
    void fanOutBinary(const std::string& topic, bool isPrivate, const std::string& frame, const Connection* skip);
    // Announces joins and leaves of presences to their topics (under presenceMutex_).
    void announce(const std::string& topic, bool isPrivate, const nlohmann::json& joins, const nlohmann::json& leaves);
    void announceLeaves(const std::vector<Connection::Leave>& leaves);
    // The presences tracked on a topic: key -> {"metas": [...]}.
    nlohmann::json presenceState(const std::string& topic, bool isPrivate);
    // Whether the user is a member of the inventory.
    bool isMember(const std::string& organizationId, const std::string& userId);
    // Sends the changes of `notes` (in commit order) to the channels that may see them: the
    // row checks are made once per group of subscribers sharing claims for the whole batch.
    void dispatch(const std::vector<std::string>& notes);
    void expireTokens();
    const std::vector<Column>& columns(const std::string& table);
    // Per table, the rows among the asked ids a subscriber sees: id text -> row.
    using Visible = std::map<std::string, std::map<std::string, nlohmann::json>>;
    struct RowCheck {
        nlohmann::json claims;
        std::map<std::string, std::set<std::string>> idsByTable;
    };
    // The answers to `checks`, in their order (empty for a check that failed).
    std::vector<Visible> visibleRows(const std::vector<RowCheck>& checks);
    // The inventories among `organizationIds` the subscriber (claims) is a member of.
    std::set<std::string> memberOf(const std::set<std::string>& organizationIds, const nlohmann::json& claims);
    // Per table, the ids among `ids` that still exist (no row-level security).
    std::map<std::string, std::set<std::string>> existingRows(const std::map<std::string, std::set<std::string>>& idsByTable);

    Secrets secrets_;
    std::string databaseUrl_;
    db::Pool& pool_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::set<std::shared_ptr<Connection>> connections_;
    // Serialises presence changes with the state a joining channel is sent, so that every
    // socket sees one order of joins and leaves. Taken before a connection's mutex, never after.
    std::mutex presenceMutex_;
    std::map<std::string, std::vector<Column>> columns_;  // dispatcher thread only
};

// Applies the notify triggers (after the migrations).
void applyTriggers(const std::string& databaseUrl, const std::string& sqlFile);

}  // namespace corvane::realtime
