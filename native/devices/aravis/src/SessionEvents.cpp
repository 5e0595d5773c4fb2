// The camera events of an Aravis GigE session: the names and ids the camera's GenICam
// description gives them, the message channel that receives them, and the switch that makes the
// camera send them.

#include <arv.h>

#include <cstdlib>
#include <cstring>

#include "native/devices/aravis/src/AravisSession.h"

namespace Orlex::aravis {

namespace {

// Copies the address in network order, so (*bytes)[0] is the leading octet. A null address, one
// that is not an internet socket address, or an IPv6 one gives false and leaves `bytes` untouched.
bool Ipv4Of(GSocketAddress* address, std::array<uint8_t, 4>* bytes) {
    if (address == nullptr || !G_IS_INET_SOCKET_ADDRESS(address)) {
        return false;
    }
    GInetAddress* ip = g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(address));
    if (ip == nullptr || g_inet_address_get_family(ip) != G_SOCKET_FAMILY_IPV4) {
        return false;
    }
    std::memcpy(bytes->data(), g_inet_address_to_bytes(ip), 4);
    return true;
}

// "EventFrameTriggerPort" -> "FrameTrigger": the port of an event is named after it.
std::string EventNameOfPort(std::string name) {
    // At most one suffix goes, and only when something is left before it: "FooDataPort" becomes
    // "FooData", and a bare "Port" stays as it is.
    for (const char* suffix : {"Port", "Data"}) {
        const size_t n = std::strlen(suffix);
        if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) {
            name.resize(name.size() - n);
            break;
        }
    }
    // The capital after the prefix keeps ordinary words whole: "EventExposureEnd" becomes
    // "ExposureEnd", but "Eventual" is not cut.
    if (name.size() > 5 && name.compare(0, 5, "Event") == 0 && name[5] >= 'A' && name[5] <= 'Z') {
        name.erase(0, 5);
    }
    return name;
}

}  // namespace

// Messages are optional for a session, so every failure here returns silently and leaves m_channel
// null. The name tables may already be filled by then, which is why HasEvent and
// EnableEventNotification test m_channel first.
void AravisSession::OpenMessageChannel() {
    ArvDevice* device = arv_camera_get_device(m_camera);
    if (!ARV_IS_GV_DEVICE(device)) {
        return;
    }
    GError* error = nullptr;
    guint32 channels = 0;
    if (!arv_device_read_register(device, gvcp::kMessageChannels, &channels, &error)) {
        g_clear_error(&error);
        return;
    }
    if (channels == 0) {
        return;
    }
    std::array<uint8_t, 4> host{}, camera{};
    if (!Ipv4Of(arv_gv_device_get_interface_address(ARV_GV_DEVICE(device)), &host) ||
        !Ipv4Of(arv_gv_device_get_device_address(ARV_GV_DEVICE(device)), &camera)) {
        return;
    }

    // Ids from the standard feature Event<Name> of each EventSelector entry, then from the
    // event ports of the description (<Port><EventID>hex</EventID></Port>).
    auto ids = std::make_shared<std::map<uint16_t, std::string>>();
    ArvGc* gc = arv_device_get_genicam(device);
    ArvGcNode* selector = gc != nullptr ? arv_gc_get_node(gc, "EventSelector") : nullptr;
    if (selector != nullptr && ARV_IS_GC_ENUMERATION(selector)) {
        for (const GSList* e = arv_gc_enumeration_get_entries(ARV_GC_ENUMERATION(selector));
             e != nullptr; e = e->next) {
            const char* name = arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(e->data));
            if (name == nullptr) {
                continue;
            }
            // The entry is kept even when no usable id follows: switching its notification on
            // needs the name alone.
            m_selectorEntries.emplace_back(name);
            m_eventNames.emplace(name);
            const std::string idFeature = std::string("Event") + name;
            ArvGcNode* node = arv_gc_get_node(gc, idFeature.c_str());
            if (node != nullptr && ARV_IS_GC_INTEGER(node)) {
                const gint64 id = arv_gc_integer_get_value(ARV_GC_INTEGER(node), &error);
                // The range is tested before the cast to 16 bits, which would otherwise wrap:
                // 0x10001 would pass for id 1.
                if (error == nullptr && id > 0 && id <= 0xFFFF) {
                    ids->emplace(static_cast<uint16_t>(id), name);
                }
                // GLib calls need a null GError on entry, so one unreadable id must not leak into
                // the next iteration.
                g_clear_error(&error);
            }
        }
        m_notificationSwitch = arv_gc_get_node(gc, "EventNotification") != nullptr;
    }
    if (gc != nullptr) {
        ArvDomElement* root = arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(gc));
        for (ArvDomNode* n = root != nullptr ? arv_dom_node_get_first_child(ARV_DOM_NODE(root))
                                             : nullptr;
             n != nullptr; n = arv_dom_node_get_next_sibling(n)) {
            if (!ARV_IS_GC_PORT(n)) {
                continue;
            }
            for (ArvDomNode* c = arv_dom_node_get_first_child(n); c != nullptr;
                 c = arv_dom_node_get_next_sibling(c)) {
                if (!ARV_IS_GC_PROPERTY_NODE(c) ||
                    arv_gc_property_node_get_node_type(ARV_GC_PROPERTY_NODE(c)) !=
                        ARV_GC_PROPERTY_NODE_TYPE_EVENT_ID) {
                    continue;
                }
                const char* text =
                    arv_gc_property_node_get_string(ARV_GC_PROPERTY_NODE(c), nullptr);
                char* end = nullptr;
                const unsigned long id = text != nullptr ? std::strtoul(text, &end, 16) : 0;
                // The order of the tests matters. With null text, `end` is null too and equals it,
                // so `*end` is never read. "9001" gives 0x9001 (36865); text without hex digits,
                // or with anything after them, is skipped.
                if (end == text || *end != '\0' || id == 0 || id > 0xFFFF) {
                    continue;
                }
                const std::string name =
                    EventNameOfPort(arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(n)));
                // emplace keeps an existing entry, so a name from EventSelector wins over the
                // port's. The port's name enters m_eventNames only if its id was new; otherwise
                // HasEvent would accept a name that the id table does not use.
                if (!name.empty() && ids->emplace(static_cast<uint16_t>(id), name).second) {
                    m_eventNames.insert(name);
                }
            }
        }
    }

    // A failed read does not stop the opening; a frequency of 0 makes the channel take the ticks
    // as nanoseconds.
    const guint64 ticks = arv_gv_device_get_timestamp_tick_frequency(ARV_GV_DEVICE(device), &error);
    g_clear_error(&error);
    std::unique_ptr<MessageChannel> channel;
    // The socket has to exist before the registers are written, since its port number is what the
    // camera is told.
    if (MessageChannel::Open(m_device.guid, host, camera, ids, ticks, &channel) != ErrorType::Ok) {
        return;
    }
    // The destination first; writing the port opens the camera's channel.
    const uint32_t destination = static_cast<uint32_t>(host[0]) << 24 |
                                 static_cast<uint32_t>(host[1]) << 16 |
                                 static_cast<uint32_t>(host[2]) << 8 | host[3];
    constexpr uint32_t kTimeoutMs = 200;
    constexpr uint32_t kRetries = 3;
    // The port is widened to uint32_t so that all four pairs have one type, which the braced list
    // requires; its upper 16 bits are thus written as zero.
    for (auto [address, value] :
         {std::pair{gvcp::kMcda, destination}, std::pair{gvcp::kMctt, kTimeoutMs},
          std::pair{gvcp::kMcrc, kRetries}, std::pair{gvcp::kMcp, uint32_t{channel->Port()}}}) {
        if (!arv_device_write_register(device, address, value, &error)) {
            g_clear_error(&error);
            return;  // the channel closes with `channel`
        }
    }
    // Set only after the camera has accepted all four writes.
    m_channel = std::move(channel);
}

// Writes port 0 before the socket goes, so that the camera stops sending while someone still
// listens. A failed write does not keep the local channel open, and a second call does nothing.
void AravisSession::CloseMessageChannel() {
    if (m_channel == nullptr) {
        return;
    }
    if (Gone() == ErrorType::Ok) {
        // The lock ends with this block, so the channel's thread is not ended while the camera
        // mutex is held.
        std::lock_guard lock(m_cameraMutex);
        GError* error = nullptr;
        if (!arv_device_write_register(arv_camera_get_device(m_camera), gvcp::kMcp, 0, &error)) {
            g_clear_error(&error);
        }
    }
    m_channel.reset();  // ends its thread: no event is posted after this
}

bool AravisSession::HasEvent(std::string_view name) const {
    return m_channel != nullptr && m_eventNames.find(name) != m_eventNames.end();
}

// A null `name` means every selector entry. A name that is not among them selects nothing and
// still returns Ok, as does a camera without a channel or notification switch.
Error AravisSession::EnableEventNotification(const char* name) {
    if (Error e = Gone(); e != ErrorType::Ok) {
        return e;
    }
    if (m_channel == nullptr || !m_notificationSwitch) {
        return {};
    }
    std::vector<std::string> names;
    for (const std::string& entry : m_selectorEntries) {
        if (name == nullptr || entry == name) {
            names.push_back(entry);
        }
    }
    // EventNotification applies to the entry EventSelector currently points at, so both writes
    // stay under one lock; a selector change between them would switch another event.
    std::lock_guard lock(m_cameraMutex);
    for (const std::string& n : names) {
        GError* error = nullptr;
        arv_camera_set_string(m_camera, "EventSelector", n.c_str(), &error);
        if (error == nullptr) {
            arv_camera_set_string(m_camera, "EventNotification", "On", &error);
        }
        // The first failure ends the loop without undoing earlier entries: if the second of three
        // fails, the first stays on and the third is not tried.
        if (error != nullptr) {
            std::string what = "the notification of event '";
            what += n;
            what += "' could not be switched on";
            return FromGError(ErrorType::Failed, what, error);
        }
    }
    return {};
}

}  // namespace Orlex::aravis
