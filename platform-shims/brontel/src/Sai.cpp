/*
 * Turns SAI calls into serialised requests on a Channel and turns the responses back into status
 * codes and attribute values. apiInitialize has to come first: it picks the context, the channel
 * and the source of virtual object IDs. An object or entry operation then takes m_apiMutex, builds
 * a key and field values, and hands them to one of the senders named Unlocked, which rely on the
 * caller's lock. m_syncMode decides whether create, remove, set and the bulk operations wait for
 * an answer; get and notify wait in either mode. Statistics, MDIO and capability calls are
 * answered with SAI_STATUS_NOT_IMPLEMENTED.
 */
#include <brontel/Sai.h>

#include <brontel/RedisVidIndexGenerator.h>

#include <mervash/SaiAttributeList.h>
#include <sai_serialize.h>
#include <vobs/logger.h>

#include <cstring>
#include <stdexcept>

namespace brontel {

namespace {

// Runs one operation body; an exception becomes a logged status.
template <typename F>
sai_status_t guarded(const char* name, F&& body) {
    // The handler for invalid_argument must stand before the one for std::exception, its base
    // class, or bad arguments would come back as SAI_STATUS_FAILURE. A throwing channel or
    // serialiser thus reaches the SAI caller as a status.
    try {
        return body();
    } catch (const std::invalid_argument& e) {
        VOBS_LOG_ERROR("%s: invalid argument: %s", name, e.what());
        return SAI_STATUS_INVALID_PARAMETER;
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("%s: %s", name, e.what());
        return SAI_STATUS_FAILURE;
    }
}

// The colon between type and ID is part of the protocol: RedisSelectableChannel refuses to store a
// single-object request whose key has none.
std::string oidKey(sai_object_type_t objectType, sai_object_id_t objectId) {
    return sai_serialize_object_type(objectType) + ":" + sai_serialize_object_id(objectId);
}

// Copies one list value into the caller's list; SAI_STATUS_BUFFER_OVERFLOW
// when it does not fit (the count is set to what is needed).
template <typename L>
sai_status_t copyList(L& to, const L& from) {
    // Decided before to.count is overwritten. With room for 4 and an answer of 6, nothing is
    // copied, the count becomes 6 and the caller can retry with a larger buffer; with room for 8,
    // 6 elements are copied and the count drops to 6.
    bool fits = to.list != nullptr && to.count >= from.count;
    if (fits && from.count) std::memcpy(to.list, from.list, from.count * sizeof(*from.list));
    to.count = from.count;
    return fits ? SAI_STATUS_SUCCESS : SAI_STATUS_BUFFER_OVERFLOW;
}

// The keys of a bulk call, one text each.
template <typename T, typename Ser>
std::vector<std::string> keysOf(uint32_t count, const T* items, Ser&& serialize) {
    // With a count of 0 items is never read, so it may be null; bulkEntries then takes the empty
    // result as success.
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < count; i++) ids.push_back(serialize(items[i]));
    return ids;
}

// The value of a get answer into the caller's attribute; lists go into the
// caller's buffers. Returns SAI_STATUS_BUFFER_OVERFLOW when a list is too
// small, SAI_STATUS_NOT_IMPLEMENTED for a value kind it cannot copy.
sai_status_t copyValue(const sai_attr_metadata_t& meta, sai_attribute_t& to, const sai_attribute_t& from) {
    sai_attribute_value_t& t = to.value;
    const sai_attribute_value_t& f = from.value;
    // The kinds listed here share the layout of a count and a pointer, so one template serves
    // them, with the element size taken from the list type.
    switch (meta.attrvaluetype) {
        case SAI_ATTR_VALUE_TYPE_OBJECT_LIST:
            return copyList(t.objlist, f.objlist);
        case SAI_ATTR_VALUE_TYPE_UINT8_LIST:
            return copyList(t.u8list, f.u8list);
        case SAI_ATTR_VALUE_TYPE_INT8_LIST:
            return copyList(t.s8list, f.s8list);
        case SAI_ATTR_VALUE_TYPE_UINT16_LIST:
            return copyList(t.u16list, f.u16list);
        case SAI_ATTR_VALUE_TYPE_INT16_LIST:
            return copyList(t.s16list, f.s16list);
        case SAI_ATTR_VALUE_TYPE_UINT32_LIST:
            return copyList(t.u32list, f.u32list);
        case SAI_ATTR_VALUE_TYPE_INT32_LIST:
            return copyList(t.s32list, f.s32list);
        case SAI_ATTR_VALUE_TYPE_VLAN_LIST:
            return copyList(t.vlanlist, f.vlanlist);
        default:
            break;
    }
    if (meta.isaclfield || meta.isaclaction) return SAI_STATUS_NOT_IMPLEMENTED;
    // These kinds carry pointers. A plain assignment would leave the caller pointing into the
    // parsed answer, a local object of sendGetUnlocked that is gone when the get returns, so they
    // are refused instead.
    if (meta.attrvaluetype == SAI_ATTR_VALUE_TYPE_QOS_MAP_LIST ||
        meta.attrvaluetype == SAI_ATTR_VALUE_TYPE_ACL_CAPABILITY ||
        meta.attrvaluetype == SAI_ATTR_VALUE_TYPE_ACL_RESOURCE_LIST ||
        meta.attrvaluetype == SAI_ATTR_VALUE_TYPE_SEGMENT_LIST ||
        meta.attrvaluetype == SAI_ATTR_VALUE_TYPE_PORT_ERR_STATUS_LIST ||
        meta.attrvaluetype == SAI_ATTR_VALUE_TYPE_MAP_LIST ||
        meta.attrvaluetype == SAI_ATTR_VALUE_TYPE_IP_ADDRESS_LIST ||
        meta.attrvaluetype == SAI_ATTR_VALUE_TYPE_UINT16_RANGE_LIST ||
        meta.attrvaluetype == SAI_ATTR_VALUE_TYPE_PORT_SNR_LIST ||
        meta.attrvaluetype == SAI_ATTR_VALUE_TYPE_PORT_LANE_LATCH_STATUS_LIST)
        return SAI_STATUS_NOT_IMPLEMENTED;
    // Every other kind is held in the value itself.
    t = f;
    return SAI_STATUS_SUCCESS;
}

}  // namespace

// Opens an API operation: locks, then returns from the calling function if apiInitialize has not
// succeeded. It is deliberately no do-while block, because the lock has to live to the end of the
// scope that uses the macro. The mutex is not recursive, so a function holding this lock must not
// call another one that uses the macro; the Unlocked senders exist for that.
#define BRONTEL_REQUIRE_INIT()                     \
    std::lock_guard<std::mutex> _lock(m_apiMutex); \
    if (!m_apiInitialized) {                       \
        VOBS_LOG_ERROR("api not initialized");     \
        return SAI_STATUS_FAILURE;                 \
    }

Sai::Sai() = default;

// apiUninitialize takes the lock itself, so none is held here. The test keeps an object that was
// never initialised, or was already closed, from logging an error.
Sai::~Sai() {
    if (m_apiInitialized) apiUninitialize();
}

sai_status_t Sai::apiInitialize(uint64_t, const sai_service_method_table_t* service_method_table) {
    VOBS_LOG_ENTER();
    std::lock_guard<std::mutex> lock(m_apiMutex);
    if (m_apiInitialized) {
        VOBS_LOG_ERROR("api already initialized");
        return SAI_STATUS_FAILURE;
    }
    if (!service_method_table) {
        VOBS_LOG_ERROR("invalid service_method_table handle passed to SAI API initialize");
        return SAI_STATUS_INVALID_PARAMETER;
    }
    // Kept as a copy, so the caller's table need not outlive this call; the functions it points to
    // are called through the copy.
    m_service = *service_method_table;

    return guarded(__func__, [&]() -> sai_status_t {
        // A missing callback and a null answer both read as an empty string, which means the
        // setting is not given.
        auto profile = [&](const char* name) -> std::string {
            const char* v = m_service.profile_get_value ? m_service.profile_get_value(0, name) : nullptr;
            return v ? v : "";
        };
        uint32_t globalContext = 0;
        std::string gc = profile("SAI_VX_GLOBAL_CONTEXT");
        if (!gc.empty()) sai_deserialize_number(gc, globalContext);

        // An empty path yields the default container, which holds context 0 alone. With
        // SAI_VX_GLOBAL_CONTEXT set to 1 and no config file, the lookup of 1 gives null and
        // initialisation fails.
        auto contexts = ContextConfigContainer::loadFromFile(profile("SAI_VX_CONTEXT_CONFIG"));
        auto cc = contexts->get(globalContext);
        if (!cc) {
            VOBS_LOG_ERROR("no context config defined at global context %u", globalContext);
            return SAI_STATUS_FAILURE;
        }

        // The context's zmqEnable setting picks the transport and, with it, the meaning of
        // success. Over ZeroMQ each request is answered before the call returns; over Redis a
        // create, remove or set returns as soon as it is queued. The senders test m_syncMode, so
        // it must be kept in step with m_communicationMode.
        std::shared_ptr<Channel> channel;
        if (cc->m_zmqEnable) {
            channel = std::make_shared<ZeroMQChannel>(cc->m_zmqEndpoint);
            m_communicationMode = SAI_REDIS_COMMUNICATION_MODE_ZMQ_SYNC;
            m_syncMode = true;
        } else {
            channel = std::make_shared<RedisChannel>(cc->m_dbAsic);
            m_communicationMode = SAI_REDIS_COMMUNICATION_MODE_REDIS_ASYNC;
            m_syncMode = false;
        }
        // setResponseTimeout may have been called before there was a channel; the stored value is
        // handed over here.
        channel->setResponseTimeout(m_responseTimeoutMs);

        // Needed with ZeroMQ as well, because the counter behind new virtual object IDs is kept in
        // Redis whichever channel carries the requests.
        auto db = std::make_shared<vobs::DBConnector>(cc->m_dbAsic, 0);
        auto generator = std::make_shared<RedisVidIndexGenerator>(db, "VIDCOUNTER");
        m_virtualObjectIdManager = std::make_shared<VirtualObjectIdManager>(globalContext, cc->m_scc, generator);
        // Reached only when the channel, the connector and the ID manager have all been built. An
        // exception before this point ends in guarded with m_apiInitialized still false, so a
        // later call can try again.
        m_contextConfig = cc;
        m_dbAsic = db;
        m_channel = channel;
        m_recording = false;
        m_apiInitialized = true;
        VOBS_LOG_NOTICE("initialized, global context %u, communication mode %s", globalContext,
                        sai_serialize_redis_communication_mode(m_communicationMode).c_str());
        return SAI_STATUS_SUCCESS;
    });
}

sai_status_t Sai::apiUninitialize() {
    VOBS_LOG_ENTER();
    BRONTEL_REQUIRE_INIT();
    // Dropping the channel gives up its connection, so a later apiInitialize opens a new one. The
    // response timeout and the log levels are not touched and carry over.
    m_channel.reset();
    m_virtualObjectIdManager.reset();
    m_dbAsic.reset();
    m_contextConfig.reset();
    m_apiInitialized = false;
    return SAI_STATUS_SUCCESS;
}

void Sai::setResponseTimeout(uint64_t timeoutMs) {
    std::lock_guard<std::mutex> lock(m_apiMutex);
    m_responseTimeoutMs = timeoutMs;
    // Without a channel the value is only stored, and apiInitialize applies it.
    if (m_channel) m_channel->setResponseTimeout(timeoutMs);
}

// ------------------------------------------------------------ transport

sai_status_t Sai::sendQuadUnlocked(const std::string& op, const std::string& key,
                                   const std::vector<vobs::FieldValueTuple>& values) {
    // The caller holds m_apiMutex. That keeps another thread's request from slipping in between
    // this set and its wait, where the two answers could be mixed up.
    m_channel->set(key, values, op);
    // Success here means only that the request was handed to the channel; it says nothing of what
    // the synchroniser makes of it.
    if (!m_syncMode) return SAI_STATUS_SUCCESS;
    vobs::KeyOpFieldsValuesTuple kco;
    return m_channel->wait("getresponse", kco);
}

sai_status_t Sai::sendGetUnlocked(sai_object_type_t object_type, const std::string& key, uint32_t attr_count,
                                  sai_attribute_t* attr_list) {
    auto values = mervash::SaiAttributeList::serialize_attr_list(object_type, attr_count, attr_list, false);
    // Waits for the answer even in asynchronous mode, since the values are the whole point of the
    // call.
    m_channel->set(key, values, "get");

    vobs::KeyOpFieldsValuesTuple kco;
    sai_status_t status = m_channel->wait("getresponse", kco);
    // With another status, a timeout included, the caller's attributes stay as they were.
    if (status != SAI_STATUS_SUCCESS && status != SAI_STATUS_BUFFER_OVERFLOW) return status;

    // On overflow the answer is parsed for list counts only, which tell the caller how much room
    // to provide.
    bool countOnly = status == SAI_STATUS_BUFFER_OVERFLOW;
    mervash::SaiAttributeList answer(object_type, vobs::kfvFieldsValues(kco), countOnly);
    // Starts from the response's status, so an overflow reported there is kept even if each copy
    // fits. An overflow found here does not stop the loop: of three attributes with the second
    // list too small, the first and third are still filled, the second gets its needed count, and
    // the call returns SAI_STATUS_BUFFER_OVERFLOW.
    sai_status_t result = status;
    for (uint32_t i = 0; i < attr_count; i++) {
        // Matched by ID, so the answer need not keep the order of the request.
        const sai_attribute_t* got =
            sai_metadata_get_attr_by_id(attr_list[i].id, answer.get_attr_count(), answer.get_attr_list());
        const sai_attr_metadata_t* meta = sai_metadata_get_attr_metadata(object_type, attr_list[i].id);
        if (!got || !meta) {
            VOBS_LOG_ERROR("get answer for %s lacks attribute %d", key.c_str(), attr_list[i].id);
            return SAI_STATUS_FAILURE;
        }
        sai_status_t s = copyValue(*meta, attr_list[i], *got);
        // Ends the call at once, unlike an overflow; attributes before this one have already been
        // written.
        if (s == SAI_STATUS_NOT_IMPLEMENTED) {
            VOBS_LOG_ERROR("get of %s is not carried by this client", meta->attridname);
            return s;
        }
        if (s == SAI_STATUS_BUFFER_OVERFLOW) result = s;
    }
    return result;
}

sai_status_t Sai::sendBulkUnlocked(const std::string& op, sai_object_type_t object_type,
                                   const std::vector<vobs::FieldValueTuple>& values, sai_status_t* object_statuses) {
    // The key is the object type alone. Each pair in values stands for one object, with its ID as
    // the field and its joined attributes as the value.
    m_channel->set(sai_serialize_object_type(object_type), values, op);
    if (!m_syncMode) {
        // Nobody will report on the objects later, so each one counts as done once the request is
        // queued.
        for (size_t i = 0; i < values.size(); i++) object_statuses[i] = SAI_STATUS_SUCCESS;
        return SAI_STATUS_SUCCESS;
    }
    vobs::KeyOpFieldsValuesTuple kco;
    sai_status_t status = m_channel->wait("getresponse", kco);
    const auto& answers = vobs::kfvFieldsValues(kco);
    // Answer i belongs to object i; its status is in the field name of the pair, and the value is
    // not read.
    for (size_t i = 0; i < values.size(); i++) {
        if (i < answers.size()) {
            try {
                sai_deserialize_status(answers[i].first, object_statuses[i]);
                continue;
            } catch (const std::exception&) {
            }
        }
        // An object without a readable status is never reported as done. With three objects, an
        // overall success and two answers, the third gets SAI_STATUS_FAILURE. After a timeout kco
        // is empty, so all three get the failure that wait returned.
        object_statuses[i] = status == SAI_STATUS_SUCCESS ? SAI_STATUS_FAILURE : status;
    }
    return status;
}

sai_status_t Sai::notifyVexordUnlocked(int32_t value) {
    std::string key = sai_serialize_redis_notify_vexord(static_cast<sai_redis_notify_vexord_t>(value));
    VOBS_LOG_NOTICE("sending notify %s", key.c_str());
    m_channel->set(key, {}, "notify");
    // Always answered, whatever the communication mode.
    vobs::KeyOpFieldsValuesTuple kco;
    // The answer carries the op notify, not getresponse, and wait would drop any other. The API
    // lock is held meanwhile, so other operations stand still until the answer or the timeout.
    return m_channel->wait("notify", kco);
}

// ------------------------------------------------------------ by object ID

sai_status_t Sai::create(sai_object_type_t object_type, sai_object_id_t* object_id, sai_object_id_t switch_id,
                         uint32_t attr_count, const sai_attribute_t* attr_list) {
    VOBS_LOG_ENTER();
    BRONTEL_REQUIRE_INIT();
    if (!object_id || (attr_count && !attr_list)) return SAI_STATUS_INVALID_PARAMETER;

    return guarded(__func__, [&]() -> sai_status_t {
        // Serialised before an ID is allocated, so attributes that cannot be serialised do not use
        // one up.
        auto values = mervash::SaiAttributeList::serialize_attr_list(object_type, attr_count, attr_list, false);
        sai_object_id_t vid;
        if (object_type == SAI_OBJECT_TYPE_SWITCH) {
            std::string hwinfo;
            const sai_attribute_t* hw =
                sai_metadata_get_attr_by_id(SAI_SWITCH_ATTR_SWITCH_HARDWARE_INFO, attr_count, attr_list);
            // The list need not end in a NUL, so its count bounds the scan, and a NUL before that
            // ends the text. A count of 8 over the bytes a, b, NUL gives ab, and so does a count
            // of 2 without any NUL.
            if (hw && hw->value.s8list.list)
                hwinfo.assign(reinterpret_cast<const char*>(hw->value.s8list.list),
                              strnlen(reinterpret_cast<const char*>(hw->value.s8list.list), hw->value.s8list.count));
            vid = m_virtualObjectIdManager->allocateNewSwitchObjectId(hwinfo);
            // The manager reports that it has no ID for this hardware info by a null ID; nothing
            // has been sent by then.
            if (vid == SAI_NULL_OBJECT_ID) return SAI_STATUS_FAILURE;
        } else {
            vid = m_virtualObjectIdManager->allocateNewObjectId(object_type, switch_id);
        }

        // The caller's object_id is written only on success, so after a failure it keeps its old
        // value.
        sai_status_t status = sendQuadUnlocked("create", oidKey(object_type, vid), values);
        if (status == SAI_STATUS_SUCCESS) {
            *object_id = vid;
        } else if (object_type == SAI_OBJECT_TYPE_SWITCH) {
            // Only a switch ID is given back. The indexes of other objects come from a counter
            // that just goes up, so a failed create leaves a gap there, which does no harm.
            m_virtualObjectIdManager->releaseObjectId(vid);
        }
        return status;
    });
}

sai_status_t Sai::remove(sai_object_type_t object_type, sai_object_id_t object_id) {
    VOBS_LOG_ENTER();
    BRONTEL_REQUIRE_INIT();
    return guarded(__func__, [&]() -> sai_status_t {
        sai_status_t status = sendQuadUnlocked("remove", oidKey(object_type, object_id), {});
        // The switch ID is released only after a successful status; after a failed remove the
        // switch still counts as present and its ID must not be handed out again.
        if (status == SAI_STATUS_SUCCESS && object_type == SAI_OBJECT_TYPE_SWITCH)
            m_virtualObjectIdManager->releaseObjectId(object_id);
        return status;
    });
}

sai_status_t Sai::set(sai_object_type_t object_type, sai_object_id_t object_id, const sai_attribute_t* attr) {
    VOBS_LOG_ENTER();
    BRONTEL_REQUIRE_INIT();
    if (!attr) return SAI_STATUS_INVALID_PARAMETER;

    return guarded(__func__, [&]() -> sai_status_t {
        // Two switch attributes are meant for this client and are caught before serialisation. The
        // recording flag is stored without sending anything, and notify goes out as a request of
        // its own kind with its own answer. Neither looks at object_id.
        if (object_type == SAI_OBJECT_TYPE_SWITCH) {
            if (attr->id == SAI_REDIS_SWITCH_ATTR_RECORD) {
                m_recording = attr->value.booldata;
                VOBS_LOG_NOTICE("recording %s", m_recording ? "enabled" : "disabled");
                return SAI_STATUS_SUCCESS;
            }
            if (attr->id == SAI_REDIS_SWITCH_ATTR_NOTIFY_VEXORD) return notifyVexordUnlocked(attr->value.s32);
        }
        auto values = mervash::SaiAttributeList::serialize_attr_list(object_type, 1, attr, false);
        return sendQuadUnlocked("set", oidKey(object_type, object_id), values);
    });
}

sai_status_t Sai::get(sai_object_type_t object_type, sai_object_id_t object_id, uint32_t attr_count,
                      sai_attribute_t* attr_list) {
    VOBS_LOG_ENTER();
    BRONTEL_REQUIRE_INIT();
    // A null list is accepted with a count of 0.
    if (attr_count && !attr_list) return SAI_STATUS_INVALID_PARAMETER;
    return guarded(__func__, [&]() -> sai_status_t {
        return sendGetUnlocked(object_type, oidKey(object_type, object_id), attr_count, attr_list);
    });
}

// ------------------------------------------------------------ entries

sai_status_t Sai::createEntry(sai_object_meta_key_t& metaKey, uint32_t attr_count, const sai_attribute_t* attr_list) {
    // No virtual object ID is allocated: an entry is identified by its own contents, and the
    // serialised meta key takes the place of type and ID.
    BRONTEL_REQUIRE_INIT();
    if (attr_count && !attr_list) return SAI_STATUS_INVALID_PARAMETER;
    return guarded(__func__, [&]() -> sai_status_t {
        auto values = mervash::SaiAttributeList::serialize_attr_list(metaKey.objecttype, attr_count, attr_list, false);
        return sendQuadUnlocked("create", sai_serialize_object_meta_key(metaKey), values);
    });
}

sai_status_t Sai::removeEntry(const sai_object_meta_key_t& metaKey) {
    BRONTEL_REQUIRE_INIT();
    return guarded(__func__, [&]() -> sai_status_t {
        return sendQuadUnlocked("remove", sai_serialize_object_meta_key(metaKey), {});
    });
}

sai_status_t Sai::setEntry(const sai_object_meta_key_t& metaKey, const sai_attribute_t* attr) {
    BRONTEL_REQUIRE_INIT();
    if (!attr) return SAI_STATUS_INVALID_PARAMETER;
    return guarded(__func__, [&]() -> sai_status_t {
        // Exactly one attribute goes with each set, here as in the call by object ID.
        auto values = mervash::SaiAttributeList::serialize_attr_list(metaKey.objecttype, 1, attr, false);
        return sendQuadUnlocked("set", sai_serialize_object_meta_key(metaKey), values);
    });
}

sai_status_t Sai::getEntry(const sai_object_meta_key_t& metaKey, uint32_t attr_count, sai_attribute_t* attr_list) {
    BRONTEL_REQUIRE_INIT();
    if (attr_count && !attr_list) return SAI_STATUS_INVALID_PARAMETER;
    return guarded(__func__, [&]() -> sai_status_t {
        return sendGetUnlocked(metaKey.objecttype, sai_serialize_object_meta_key(metaKey), attr_count, attr_list);
    });
}

// Generates the four operations of one entry type. The name is pasted into the struct type and
// also picks the member of the key union, so both must be spelled alike: route_entry needs
// sai_route_entry_t and key.route_entry. Null is tested before the entry is copied into the key,
// and locking is left to the Entry functions, so no wrapper may take the lock itself.
#define BRONTEL_ENTRY_IMPL(name, OT)                                                                               \
    static sai_object_meta_key_t name##Key(const sai_##name##_t& entry) {                                          \
        sai_object_meta_key_t mk{};                                                                                \
        mk.objecttype = SAI_OBJECT_TYPE_##OT;                                                                      \
        mk.objectkey.key.name = entry;                                                                             \
        return mk;                                                                                                 \
    }                                                                                                              \
    sai_status_t Sai::create(const sai_##name##_t* entry, uint32_t attr_count, const sai_attribute_t* attr_list) { \
        if (!entry) return SAI_STATUS_INVALID_PARAMETER;                                                           \
        sai_object_meta_key_t mk = name##Key(*entry);                                                              \
        return createEntry(mk, attr_count, attr_list);                                                             \
    }                                                                                                              \
    sai_status_t Sai::remove(const sai_##name##_t* entry) {                                                        \
        if (!entry) return SAI_STATUS_INVALID_PARAMETER;                                                           \
        return removeEntry(name##Key(*entry));                                                                     \
    }                                                                                                              \
    sai_status_t Sai::set(const sai_##name##_t* entry, const sai_attribute_t* attr) {                              \
        if (!entry) return SAI_STATUS_INVALID_PARAMETER;                                                           \
        return setEntry(name##Key(*entry), attr);                                                                  \
    }                                                                                                              \
    sai_status_t Sai::get(const sai_##name##_t* entry, uint32_t attr_count, sai_attribute_t* attr_list) {          \
        if (!entry) return SAI_STATUS_INVALID_PARAMETER;                                                           \
        return getEntry(name##Key(*entry), attr_count, attr_list);                                                 \
    }
// Expands the macro once per listed type, so a type added to that list gets its operations here
// without further code.
BRONTEL_SAI_ENTRY_TYPES(BRONTEL_ENTRY_IMPL)
#undef BRONTEL_ENTRY_IMPL

// ------------------------------------------------------------ bulk

sai_status_t Sai::bulkEntries(const std::string& op, sai_object_type_t object_type, const std::vector<std::string>& ids,
                              const uint32_t* attr_count, const sai_attribute_t** attr_list,
                              const sai_attribute_t* oneAttrEach, sai_status_t* object_statuses) {
    BRONTEL_REQUIRE_INIT();
    // Comes before the pointer checks, so a call with no objects succeeds even with null arrays.
    if (ids.empty()) return SAI_STATUS_SUCCESS;
    // What must be present depends on the op: a bulkremove needs just the status array.
    if (!object_statuses || (op == "bulkcreate" && (!attr_count || !attr_list)) || (op == "bulkset" && !oneAttrEach))
        return SAI_STATUS_INVALID_PARAMETER;

    return guarded(__func__, [&]() -> sai_status_t {
        std::vector<vobs::FieldValueTuple> values;
        // ids, the attribute arrays, values and object_statuses all share this index; skipping an
        // object here would shift the statuses of those after it.
        for (size_t i = 0; i < ids.size(); i++) {
            std::string attrs;
            // Create has a list of attributes per object, set has one attribute per object, and
            // for remove the text stays empty. The joined text is what RedisSelectableChannel
            // splits again when it stores the request.
            if (op == "bulkcreate")
                attrs = mervash::Globals::joinFieldValues(
                    mervash::SaiAttributeList::serialize_attr_list(object_type, attr_count[i], attr_list[i], false));
            else if (op == "bulkset")
                attrs = mervash::Globals::joinFieldValues(
                    mervash::SaiAttributeList::serialize_attr_list(object_type, 1, &oneAttrEach[i], false));
            values.emplace_back(ids[i], attrs);
        }
        return sendBulkUnlocked(op, object_type, values, object_statuses);
    });
}

// Generates the bulk operations of one entry type. They differ only in the op name and in which
// attribute argument they fill: the count and list arrays for create, one attribute per entry for
// set, none for remove. The null check lets a count of 0 through, and the keys are made before
// bulkEntries takes the lock.
#define BRONTEL_BULK_ENTRY_IMPL(name, OT)                                                                             \
    static std::vector<std::string> name##Keys(uint32_t object_count, const sai_##name##_t* entries) {                \
        return keysOf(object_count, entries, [](const sai_##name##_t& e) { return sai_serialize_##name(e); });        \
    }                                                                                                                 \
    sai_status_t Sai::bulkCreate(uint32_t object_count, const sai_##name##_t* entries, const uint32_t* attr_count,    \
                                 const sai_attribute_t** attr_list, sai_bulk_op_error_mode_t,                         \
                                 sai_status_t* object_statuses) {                                                     \
        if (object_count && !entries) return SAI_STATUS_INVALID_PARAMETER;                                            \
        return bulkEntries("bulkcreate", SAI_OBJECT_TYPE_##OT, name##Keys(object_count, entries), attr_count,         \
                           attr_list, nullptr, object_statuses);                                                      \
    }                                                                                                                 \
    sai_status_t Sai::bulkRemove(uint32_t object_count, const sai_##name##_t* entries, sai_bulk_op_error_mode_t,      \
                                 sai_status_t* object_statuses) {                                                     \
        if (object_count && !entries) return SAI_STATUS_INVALID_PARAMETER;                                            \
        return bulkEntries("bulkremove", SAI_OBJECT_TYPE_##OT, name##Keys(object_count, entries), nullptr, nullptr,   \
                           nullptr, object_statuses);                                                                 \
    }                                                                                                                 \
    sai_status_t Sai::bulkSet(uint32_t object_count, const sai_##name##_t* entries, const sai_attribute_t* attr_list, \
                              sai_bulk_op_error_mode_t, sai_status_t* object_statuses) {                              \
        if (object_count && !entries) return SAI_STATUS_INVALID_PARAMETER;                                            \
        return bulkEntries("bulkset", SAI_OBJECT_TYPE_##OT, name##Keys(object_count, entries), nullptr, nullptr,      \
                           attr_list, object_statuses);                                                               \
    }                                                                                                                 \
    sai_status_t Sai::bulkGet(uint32_t, const sai_##name##_t*, const uint32_t*, sai_attribute_t**,                    \
                              sai_bulk_op_error_mode_t, sai_status_t*) {                                              \
        VOBS_LOG_ERROR("bulk get of %s is not carried by this client", #name);                                        \
        return SAI_STATUS_NOT_IMPLEMENTED;                                                                            \
    }
BRONTEL_SAI_BULK_ENTRY_TYPES(BRONTEL_BULK_ENTRY_IMPL)
#undef BRONTEL_BULK_ENTRY_IMPL

sai_status_t Sai::bulkCreate(sai_object_type_t object_type, sai_object_id_t switch_id, uint32_t object_count,
                             const uint32_t* attr_count, const sai_attribute_t** attr_list, sai_bulk_op_error_mode_t,
                             sai_object_id_t* object_id, sai_status_t* object_statuses) {
    VOBS_LOG_ENTER();
    if (object_count == 0) return SAI_STATUS_SUCCESS;
    if (!object_id || !object_statuses || !attr_count || !attr_list) return SAI_STATUS_INVALID_PARAMETER;

    // The new IDs stay local until the statuses are known, so the caller's array is not filled
    // with IDs of objects that failed.
    std::vector<sai_object_id_t> vids(object_count);
    {
        // The braces around this block release the lock before bulkEntries takes it again;
        // m_apiMutex is not recursive, and holding it across that call would deadlock.
        BRONTEL_REQUIRE_INIT();
        if (object_type == SAI_OBJECT_TYPE_SWITCH) {
            VOBS_LOG_ERROR("switches are not created in bulk");
            return SAI_STATUS_INVALID_PARAMETER;
        }
        // The allocator takes one type per object, so the single type is repeated.
        std::vector<sai_object_type_t> types(object_count, object_type);
        sai_status_t s = guarded(__func__, [&]() -> sai_status_t {
            m_virtualObjectIdManager->allocateNewObjectIds(switch_id, object_count, types.data(), vids.data());
            return SAI_STATUS_SUCCESS;
        });
        if (s != SAI_STATUS_SUCCESS) return s;
    }
    sai_status_t status =
        bulkEntries("bulkcreate", object_type, keysOf(object_count, vids.data(), sai_serialize_object_id), attr_count,
                    attr_list, nullptr, object_statuses);
    // With statuses success, failure, success the caller gets the first ID, a null ID and the
    // third ID. The index behind the failed one is not handed back.
    for (uint32_t i = 0; i < object_count; i++)
        object_id[i] = object_statuses[i] == SAI_STATUS_SUCCESS ? vids[i] : SAI_NULL_OBJECT_ID;
    return status;
}

sai_status_t Sai::bulkRemove(sai_object_type_t object_type, uint32_t object_count, const sai_object_id_t* object_id,
                             sai_bulk_op_error_mode_t, sai_status_t* object_statuses) {
    VOBS_LOG_ENTER();
    if (object_count && !object_id) return SAI_STATUS_INVALID_PARAMETER;
    // The keys are bare object IDs; the type travels once, as the key of the request, and the
    // receiver joins the two for each object.
    return bulkEntries("bulkremove", object_type, keysOf(object_count, object_id, sai_serialize_object_id), nullptr,
                       nullptr, nullptr, object_statuses);
}

sai_status_t Sai::bulkSet(sai_object_type_t object_type, uint32_t object_count, const sai_object_id_t* object_id,
                          const sai_attribute_t* attr_list, sai_bulk_op_error_mode_t, sai_status_t* object_statuses) {
    VOBS_LOG_ENTER();
    if (object_count && !object_id) return SAI_STATUS_INVALID_PARAMETER;
    // attr_list holds one attribute per object, so element i is set on object i.
    return bulkEntries("bulkset", object_type, keysOf(object_count, object_id, sai_serialize_object_id), nullptr,
                       nullptr, attr_list, object_statuses);
}

sai_status_t Sai::bulkGet(sai_object_type_t, uint32_t, const sai_object_id_t*, const uint32_t*, sai_attribute_t**,
                          sai_bulk_op_error_mode_t, sai_status_t*) {
    VOBS_LOG_ERROR("bulk get is not carried by this client");
    return SAI_STATUS_NOT_IMPLEMENTED;
}

// ------------------------------------------------------------ not carried

#define BRONTEL_NOT_CARRIED()                                         \
    do {                                                              \
        VOBS_LOG_ERROR("%s is not carried by this client", __func__); \
        return SAI_STATUS_NOT_IMPLEMENTED;                            \
    } while (0)

// This and the following calls built on BRONTEL_NOT_CARRIED send nothing, need no initialisation
// and take no lock. Their output arguments are left untouched, so a caller must look at the status
// before reading them. The log line names the function, because __func__ is expanded inside each
// body.
sai_status_t Sai::getStats(sai_object_type_t, sai_object_id_t, uint32_t, const sai_stat_id_t*, uint64_t*) {
    BRONTEL_NOT_CARRIED();
}
sai_status_t Sai::queryStatsCapability(sai_object_id_t, sai_object_type_t, sai_stat_capability_list_t*) {
    BRONTEL_NOT_CARRIED();
}
sai_status_t Sai::queryStatsStCapability(sai_object_id_t, sai_object_type_t, sai_stat_st_capability_list_t*) {
    BRONTEL_NOT_CARRIED();
}
sai_status_t Sai::getStatsExt(sai_object_type_t, sai_object_id_t, uint32_t, const sai_stat_id_t*, sai_stats_mode_t,
                              uint64_t*) {
    BRONTEL_NOT_CARRIED();
}
sai_status_t Sai::clearStats(sai_object_type_t, sai_object_id_t, uint32_t, const sai_stat_id_t*) {
    BRONTEL_NOT_CARRIED();
}
// The per-object statuses are not written either; the return value alone tells of the refusal.
sai_status_t Sai::bulkGetStats(sai_object_id_t, sai_object_type_t, uint32_t, const sai_object_key_t*, uint32_t,
                               const sai_stat_id_t*, sai_stats_mode_t, sai_status_t*, uint64_t*) {
    BRONTEL_NOT_CARRIED();
}
sai_status_t Sai::bulkClearStats(sai_object_id_t, sai_object_type_t, uint32_t, const sai_object_key_t*, uint32_t,
                                 const sai_stat_id_t*, sai_stats_mode_t, sai_status_t*) {
    BRONTEL_NOT_CARRIED();
}
sai_status_t Sai::flushFdbEntries(sai_object_id_t, uint32_t, const sai_attribute_t*) { BRONTEL_NOT_CARRIED(); }
sai_status_t Sai::switchMdioRead(sai_object_id_t, uint32_t, uint32_t, uint32_t, uint32_t*) { BRONTEL_NOT_CARRIED(); }
sai_status_t Sai::switchMdioWrite(sai_object_id_t, uint32_t, uint32_t, uint32_t, const uint32_t*) {
    BRONTEL_NOT_CARRIED();
}
sai_status_t Sai::switchMdioCl22Read(sai_object_id_t, uint32_t, uint32_t, uint32_t, uint32_t*) {
    BRONTEL_NOT_CARRIED();
}
sai_status_t Sai::switchMdioCl22Write(sai_object_id_t, uint32_t, uint32_t, uint32_t, const uint32_t*) {
    BRONTEL_NOT_CARRIED();
}
sai_status_t Sai::objectTypeGetAvailability(sai_object_id_t, sai_object_type_t, uint32_t, const sai_attribute_t*,
                                            uint64_t*) {
    BRONTEL_NOT_CARRIED();
}
sai_status_t Sai::queryAttributeCapability(sai_object_id_t, sai_object_type_t, sai_attr_id_t, sai_attr_capability_t*) {
    BRONTEL_NOT_CARRIED();
}
sai_status_t Sai::queryAttributeEnumValuesCapability(sai_object_id_t, sai_object_type_t, sai_attr_id_t,
                                                     sai_s32_list_t*) {
    BRONTEL_NOT_CARRIED();
}

// Worked out by a static function from the ID alone, so it needs neither the lock nor an
// initialised API.
sai_object_type_t Sai::objectTypeQuery(sai_object_id_t object_id) {
    return VirtualObjectIdManager::objectTypeQuery(object_id);
}

sai_object_id_t Sai::switchIdQuery(sai_object_id_t object_id) {
    return VirtualObjectIdManager::switchIdQuery(object_id);
}

sai_status_t Sai::logSet(sai_api_t api, sai_log_level_t log_level) {
    std::lock_guard<std::mutex> lock(m_apiMutex);
    // The level is only remembered for logGet and not sent to the synchroniser. It can be set
    // before initialisation, and a second call for the same API replaces the first.
    m_logLevels[api] = log_level;
    return SAI_STATUS_SUCCESS;
}

sai_status_t Sai::queryApiVersion(sai_api_version_t* version) {
    if (!version) return SAI_STATUS_INVALID_PARAMETER;
    *version = SAI_API_VERSION;
    return SAI_STATUS_SUCCESS;
}

sai_log_level_t Sai::logGet(sai_api_t api) {
    std::lock_guard<std::mutex> lock(m_apiMutex);
    auto it = m_logLevels.find(api);
    // An API whose level was never set reports notice, and asking does not add it to the map.
    return it == m_logLevels.end() ? SAI_LOG_LEVEL_NOTICE : it->second;
}

}  // namespace brontel
