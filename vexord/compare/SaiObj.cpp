/*
 * Holds one object of a view: its key, status and attributes, and the observers that follow its
 * changes. setObjectStatus and setAttr store the new state first and then notify observers, which
 * are held weakly, so an object does not keep them alive. The attribute signature is built on
 * demand and cached until setAttr replaces or adds an attribute.
 */
#include "SaiObj.h"

#include <vobs/logger.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace vexord {

std::string sai_serialize_object_status(ObjectStatus status) {
    VOBS_LOG_ENTER();
    switch (status) {
        case NOT_PROCESSED:
            return "not-processed";
        case MATCHED:
            return "matched";
        case REMOVED:
            return "removed";
        case FINAL:
            return "final";
    }
    VOBS_LOG_THROW("unknown object status: %d", static_cast<int>(status));
}

SaiObj::SaiObj() : m_typeInfo(nullptr), m_created(false), m_status(NOT_PROCESSED) {
    VOBS_LOG_ENTER();
    std::memset(&m_metaKey, 0, sizeof(m_metaKey));
}

SaiObj::~SaiObj() = default;

bool SaiObj::isOidObject() const {
    VOBS_LOG_ENTER();
    return m_typeInfo->isobjectid;
}

sai_object_type_t SaiObj::getObjectType() const {
    VOBS_LOG_ENTER();
    return m_metaKey.objecttype;
}

sai_object_id_t SaiObj::getVid() const {
    VOBS_LOG_ENTER();
    if (!isOidObject()) VOBS_LOG_THROW("object %s it not object id type", m_keyText.c_str());
    return m_metaKey.objectkey.key.object_id;
}

ObjectStatus SaiObj::getObjectStatus() const {
    VOBS_LOG_ENTER();
    return m_status;
}

void SaiObj::setObjectStatus(ObjectStatus status) {
    VOBS_LOG_ENTER();
    ObjectStatus from = m_status;
    // Stored before the notifications, so observers find the new status in the object and get the
    // old one as an argument.
    m_status = status;
    if (from == status) return;
    if (auto observer = m_statusObserver.lock()) observer->onObjectStatusChange(*this, from, status);
    // A callback must not add or remove observers on this object, as that could invalidate the
    // loop.
    for (const auto& held : m_moreStatusObservers)
        if (auto observer = held.lock()) observer->onObjectStatusChange(*this, from, status);
}

const std::unordered_map<sai_attr_id_t, std::shared_ptr<SaiAttr>>& SaiObj::getAllAttributes() const {
    VOBS_LOG_ENTER();
    return m_attributes;
}

bool SaiObj::hasAttr(sai_attr_id_t id) const {
    VOBS_LOG_ENTER();
    return m_attributes.find(id) != m_attributes.end();
}

std::shared_ptr<SaiAttr> SaiObj::getSaiAttr(sai_attr_id_t id) const {
    VOBS_LOG_ENTER();
    auto it = m_attributes.find(id);
    if (it != m_attributes.end()) return it->second;
    // Lists what the object does have before throwing; tryGetSaiAttr is the quiet way to ask.
    for (const auto& kv : m_attributes)
        VOBS_LOG_ERROR("%s: %s", kv.second->getStrAttrId().c_str(), kv.second->getStrAttrValue().c_str());
    VOBS_LOG_THROW("object %s has no attribute %d", m_keyText.c_str(), static_cast<int>(id));
}

std::shared_ptr<SaiAttr> SaiObj::tryGetSaiAttr(sai_attr_id_t id) const {
    VOBS_LOG_ENTER();
    auto it = m_attributes.find(id);
    return it == m_attributes.end() ? nullptr : it->second;
}

void SaiObj::setAttr(const std::shared_ptr<SaiAttr>& attr) {
    VOBS_LOG_ENTER();
    auto& slot = m_attributes[attr->getSaiAttr()->id];
    // Keeps the replaced attribute alive until the observers have seen it; it is null when the
    // attribute is new.
    std::shared_ptr<SaiAttr> before = std::move(slot);
    slot = attr;
    // Cleared before the notifications, so an observer asking for the signature gets one with the
    // new attribute.
    m_signatureValid = false;
    if (auto observer = m_statusObserver.lock()) observer->onAttributeChange(*this, before.get(), attr.get());
    for (const auto& held : m_moreStatusObservers)
        if (auto observer = held.lock()) observer->onAttributeChange(*this, before.get(), attr.get());
}

// Gives equal text for objects whose attributes have equal id names and values. The NUL separators
// keep neighbouring parts apart: without them "ab" + "c" and "a" + "bc" would be the same.
const std::string& SaiObj::attributeSignature(size_t& hash) const {
    if (!m_signatureValid) {
        std::vector<const SaiAttr*> attrs;
        attrs.reserve(m_attributes.size());
        for (const auto& kv : m_attributes) attrs.push_back(kv.second.get());
        // The map has no fixed order, so sorting by id makes the text independent of how the
        // attributes were inserted.
        std::sort(attrs.begin(), attrs.end(),
                  [](const SaiAttr* a, const SaiAttr* b) { return a->getSaiAttr()->id < b->getSaiAttr()->id; });
        m_signature.clear();
        // Neither an id name nor a value text holds a NUL.
        for (const SaiAttr* a : attrs) {
            m_signature += a->getStrAttrId();
            m_signature += '\0';
            m_signature += a->getStrAttrValue();
            m_signature += '\0';
        }
        m_signatureHash = std::hash<std::string>()(m_signature);
        m_signatureValid = true;
    }
    hash = m_signatureHash;
    return m_signature;
}

// Adding an observer twice has no effect, so it is not notified twice for one change.
void SaiObj::addStatusObserver(const std::shared_ptr<SaiObjStatusObserver>& observer) {
    auto same = [&](const std::weak_ptr<SaiObjStatusObserver>& held) { return held.lock() == observer; };
    if (same(m_statusObserver) || std::any_of(m_moreStatusObservers.begin(), m_moreStatusObservers.end(), same)) return;
    // An empty weak pointer counts as expired, so the first observer lands here and a slot left by
    // a vanished one is reused.
    if (m_statusObserver.expired()) {
        m_statusObserver = observer;
        return;
    }
    // Drop observers whose views are gone before adding one more.
    m_moreStatusObservers.erase(
        std::remove_if(m_moreStatusObservers.begin(), m_moreStatusObservers.end(),
                       [](const std::weak_ptr<SaiObjStatusObserver>& held) { return held.expired(); }),
        m_moreStatusObservers.end());
    m_moreStatusObservers.push_back(observer);
}

void SaiObj::removeStatusObserver(const SaiObjStatusObserver* observer) {
    auto same = [observer](const std::weak_ptr<SaiObjStatusObserver>& held) {
        auto p = held.lock();
        // Expired entries go as well, which covers an observer that calls this from its own
        // destructor, when its weak pointer can no longer be locked.
        return !p || p.get() == observer;
    };
    // The freed slot stays empty until the next addStatusObserver; the others are not moved up.
    if (same(m_statusObserver)) m_statusObserver.reset();
    m_moreStatusObservers.erase(std::remove_if(m_moreStatusObservers.begin(), m_moreStatusObservers.end(), same),
                                m_moreStatusObservers.end());
}

}  // namespace vexord
