#include "UsageIndex.h"

#include <algorithm>
#include <cstring>

namespace vexord {

UsageIndex::Use::Use(sai_object_type_t t, sai_attr_id_t a, const std::string& key)
    : type(t), attrId(a), keyText(&key), headSize(static_cast<uint8_t>(std::min(key.size(), kHead))) {
    std::memcpy(head, key.data(), headSize);
}

bool UsageIndex::Use::operator<(const Use& o) const {
    if (type != o.type) return type < o.type;
    if (attrId != o.attrId) return attrId < o.attrId;
    int c = std::memcmp(head, o.head, std::min(headSize, o.headSize));
    if (c != 0) return c < 0;
    // Equal heads: a shorter head is a whole text, and a prefix of the other.
    if (headSize != kHead || o.headSize != kHead) return headSize < o.headSize;
    return keyText->compare(kHead, std::string::npos, *o.keyText, kHead, std::string::npos) < 0;
}

sai_object_id_t UsageIndex::namedVid(const SaiAttr& attr) {
    if (attr.getAttrMetadata()->attrvaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID) return SAI_NULL_OBJECT_ID;
    return attr.getSaiAttr()->value.oid;
}

void UsageIndex::insert(const std::shared_ptr<SaiObj>& obj, const SaiAttr& attr) {
    sai_object_id_t vid = namedVid(attr);
    if (vid == SAI_NULL_OBJECT_ID) return;
    forgetCount(vid);
    auto& users = m_users[vid];
    Use use(obj->m_metaKey.objecttype, attr.getSaiAttr()->id, obj->m_keyText);
    // A view is filled in key order, so most uses go at the end.
    if (users.empty() || users.rbegin()->first < use) {
        users.emplace_hint(users.end(), use, obj);
        return;
    }
    auto [it, inserted] = users.try_emplace(use, obj);
    if (inserted) return;
    // Another object under the same key: its entry goes, its text with it.
    users.emplace_hint(users.erase(it), use, obj);
}

void UsageIndex::erase(const SaiObj& obj, const SaiAttr& attr) {
    sai_object_id_t vid = namedVid(attr);
    if (vid == SAI_NULL_OBJECT_ID) return;
    forgetCount(vid);
    auto it = m_users.find(vid);
    if (it == m_users.end()) return;
    auto use = it->second.find(Use(obj.m_metaKey.objecttype, attr.getSaiAttr()->id, obj.m_keyText));
    if (use != it->second.end() && use->second.get() == &obj) it->second.erase(use);
    if (it->second.empty()) m_users.erase(it);
}

void UsageIndex::add(const std::shared_ptr<SaiObj>& obj) {
    for (const auto& kv : obj->getAllAttributes()) insert(obj, *kv.second);
}

void UsageIndex::remove(const SaiObj& obj) {
    for (const auto& kv : obj.getAllAttributes()) erase(obj, *kv.second);
}

void UsageIndex::change(const std::shared_ptr<SaiObj>& obj, const SaiAttr* before, const SaiAttr* after) {
    if (before) erase(*obj, *before);
    if (after) insert(obj, *after);
}

template <typename F>
void UsageIndex::forEachUser(sai_object_id_t vid, sai_object_type_t type, sai_attr_id_t attrId, F&& f) const {
    auto it = m_users.find(vid);
    if (it == m_users.end()) return;
    static const std::string none;
    for (auto use = it->second.lower_bound(Use(type, attrId, none)); use != it->second.end(); ++use) {
        if (use->first.type != type || use->first.attrId != attrId) break;
        f(use->second);
    }
}

std::vector<std::shared_ptr<SaiObj>> UsageIndex::users(sai_object_id_t vid, sai_object_type_t type,
                                                       sai_attr_id_t attrId) const {
    std::vector<std::shared_ptr<SaiObj>> out;
    forEachUser(vid, type, attrId, [&](const std::shared_ptr<SaiObj>& user) { out.push_back(user); });
    return out;
}

size_t UsageIndex::userCount(sai_object_id_t vid, sai_object_type_t type, sai_attr_id_t attrId) const {
    size_t n = 0;
    forEachUser(vid, type, attrId, [&](const std::shared_ptr<SaiObj>&) { ++n; });
    return n;
}

bool UsageIndex::rememberedCount(const SaiObj& obj, int& count) const {
    if (obj.m_countHolder != this) return false;
    count = obj.m_count;
    return true;
}

void UsageIndex::rememberCount(const std::shared_ptr<const SaiObj>& obj, int count,
                               const std::vector<sai_object_id_t>& walkedInto) const {
    sai_object_id_t vid = obj->getVid();
    auto& c = m_counts[vid];
    obj->m_countHolder = this;
    obj->m_count = count;
    bool held = std::any_of(c.holders.begin(), c.holders.end(),
                            [&](const std::weak_ptr<const SaiObj>& h) { return h.lock() == obj; });
    if (!held) c.holders.push_back(obj);
    for (sai_object_id_t user : walkedInto) {
        // An object names a few others: the list stays short, and a count
        // taken again adds nothing.
        auto& by = m_counts[user].takenInBy;
        if (std::find(by.begin(), by.end(), vid) == by.end()) by.push_back(vid);
    }
}

void UsageIndex::release(Count& count) const {
    for (auto& h : count.holders)
        if (auto obj = h.lock())
            if (obj->m_countHolder == this) obj->m_countHolder = nullptr;
}

void UsageIndex::forgetCount(sai_object_id_t vid) {
    auto it = m_counts.find(vid);
    if (it == m_counts.end()) return;
    release(it->second);
    auto takenInBy = std::move(it->second.takenInBy);
    m_counts.erase(it);
    if (m_countForgotten) m_countForgotten(vid);
    // Erased before the walk on, so a reference cycle ends it.
    for (sai_object_id_t by : takenInBy) forgetCount(by);
}

UsageIndex::~UsageIndex() {
    for (auto& kv : m_counts) release(kv.second);
}

}  // namespace vexord
