// One object of an ASIC view: its type, key, comparison status and
// attributes. Held only by shared pointer, by several indexes of its view
// and by the comparison at once.
#pragma once

#include "SaiAttr.h"

extern "C" {
#include <sai.h>
#include <saimetadata.h>
}

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexord {

enum ObjectStatus : int32_t {
    NOT_PROCESSED = 0,
    MATCHED = 1,
    REMOVED = 2,
    FINAL = 3,
};

// Throws "unknown object status: %d" for a value outside the enumeration.
std::string sai_serialize_object_status(ObjectStatus status);

class SaiObj;

// Told of every status and attribute change of an object it watches. A view
// keeps its not-processed and usage indexes exact this way, since the
// comparison changes statuses and attributes on the objects themselves.
class SaiObjStatusObserver {
public:
    virtual void onObjectStatusChange(const SaiObj& obj, ObjectStatus from, ObjectStatus to) = 0;
    // before is null for a new attribute.
    virtual void onAttributeChange(const SaiObj& obj, const SaiAttr* before, const SaiAttr* after) = 0;

protected:
    ~SaiObjStatusObserver() = default;
};

class SaiObj {
public:
    SaiObj();
    virtual ~SaiObj();

    SaiObj(const SaiObj&) = delete;
    SaiObj& operator=(const SaiObj&) = delete;

    bool isOidObject() const;
    sai_object_type_t getObjectType() const;
    // Throws "object %s it not object id type" for an entry.
    sai_object_id_t getVid() const;
    ObjectStatus getObjectStatus() const;
    void setObjectStatus(ObjectStatus status);
    const std::unordered_map<sai_attr_id_t, std::shared_ptr<SaiAttr>>& getAllAttributes() const;
    bool hasAttr(sai_attr_id_t id) const;
    // Logs every attribute and throws "object %s has no attribute %d" when
    // the id is missing.
    std::shared_ptr<SaiAttr> getSaiAttr(sai_attr_id_t id) const;
    std::shared_ptr<SaiAttr> tryGetSaiAttr(sai_attr_id_t id) const;
    // Replaces any attribute with the same id; a holder of the old one keeps it.
    void setAttr(const std::shared_ptr<SaiAttr>& attr);
    // Every attribute id with its value text, in id order, as one text: two
    // objects with the same text hold the same attributes. Computed on first
    // use and again after a change; hash is that of the text.
    const std::string& attributeSignature(size_t& hash) const;

    // For the views that index this object; an observer is held weakly (it
    // is gone once its view is) and at most once.
    void addStatusObserver(const std::shared_ptr<SaiObjStatusObserver>& observer);
    void removeStatusObserver(const SaiObjStatusObserver* observer);

    std::string m_typeName;
    std::string m_keyText;
    sai_object_meta_key_t m_metaKey;
    const sai_object_type_info_t* m_typeInfo;
    bool m_created;
    // A dependency-tree count remembered on the object by the usage index
    // of a view (see UsageIndex); another index's count is not its own.
    mutable const void* m_countHolder = nullptr;
    mutable int m_count = 0;
    // Where the not-processed index of a view holds the object, so that it
    // leaves that index without a lookup by its key (see AsicView); the
    // places are another index's when it is not the holder.
    using IndexPlace = std::map<std::string, std::shared_ptr<SaiObj>>::iterator;
    mutable const void* m_placeHolder = nullptr;
    mutable bool m_placedInAll = false;
    mutable bool m_placedInType = false;
    mutable IndexPlace m_placeInAll;
    mutable IndexPlace m_placeInType;

private:
    ObjectStatus m_status;
    std::unordered_map<sai_attr_id_t, std::shared_ptr<SaiAttr>> m_attributes;
    mutable bool m_signatureValid = false;
    mutable size_t m_signatureHash = 0;
    mutable std::string m_signature;
    // Nearly always one view; the first observer needs no allocation.
    std::weak_ptr<SaiObjStatusObserver> m_statusObserver;
    std::vector<std::weak_ptr<SaiObjStatusObserver>> m_moreStatusObservers;
};

}  // namespace vexord
