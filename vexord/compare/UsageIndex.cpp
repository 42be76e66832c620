/*
 * Maps a VID to the objects whose object-id attributes name it, sorted by using type, attribute
 * and key text, so that the users by one attribute form a contiguous run. Adding or dropping a use
 * first forgets the dependency-tree count of the named VID and the counts built on it, then edits
 * the map. An attribute and its entry point at one another, which lets a use leave without a
 * search; a search by key is the fallback. The counts live on the objects, and the index remembers
 * who holds them.
 */
#include "UsageIndex.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace vexord {

// keyText points at the caller's string, which must outlive the key and stay unchanged while the
// key is in a map. A text of 40 bytes puts 31 of them in head; one of 5 bytes fits whole.
UsageKey::UsageKey(sai_object_type_t t, sai_attr_id_t a, const std::string& key)
    : type(t), attrId(a), keyText(&key), headSize(static_cast<uint8_t>(std::min(key.size(), kHead))) {
    std::memcpy(head, key.data(), headSize);
}

bool UsageKey::operator<(const UsageKey& o) const {
    if (type != o.type) return type < o.type;
    if (attrId != o.attrId) return attrId < o.attrId;
    int c = std::memcmp(head, o.head, std::min(headSize, o.headSize));
    if (c != 0) return c < 0;
    // Equal heads: a shorter head is a whole text, and a prefix of the other.
    if (headSize != kHead || o.headSize != kHead) return headSize < o.headSize;
    // Both heads are full, so the rest decides. A text of exactly 31 bytes has an empty rest and
    // sorts before a longer one.
    return keyText->compare(kHead, std::string::npos, *o.keyText, kHead, std::string::npos) < 0;
}

sai_object_id_t UsageIndex::namedVid(const SaiAttr& attr) {
    if (attr.getAttrMetadata()->attrvaluetype != SAI_ATTR_VALUE_TYPE_OBJECT_ID) return SAI_NULL_OBJECT_ID;
    return attr.getSaiAttr()->value.oid;
}

// The two links are set as a pair. On an early return placedBy stays null, and erase() has to find
// the entry by its key.
void UsageIndex::place(const SaiObj& obj, const SaiAttr& attr, sai_object_id_t vid, UsageMap& users,
                       UsageMap::iterator at) {
    UsagePlace& p = attr.m_usagePlace;
    if (p.holder != nullptr && p.holder != this) return;
    if (p.holder == this && p.user != &obj) return;  // the place of the attribute on another object
    p.holder = this;
    p.user = &obj;
    p.vid = vid;
    p.users = &users;
    p.at = at;
    at->second.placedBy = &attr;
}

void UsageIndex::unplace(const UsageEntry& entry) {
    if (entry.placedBy == nullptr) return;
    UsagePlace& p = entry.placedBy->m_usagePlace;
    if (p.holder == this && p.user == entry.user.get()) p = UsagePlace();
}

void UsageIndex::insert(const std::shared_ptr<SaiObj>& obj, const SaiAttr& attr) {
    sai_object_id_t vid = namedVid(attr);
    if (vid == SAI_NULL_OBJECT_ID) return;
    forgetCount(vid);
    // References into an unordered_map survive a rehash, so a place may keep a pointer to this map
    // while other VIDs come and go.
    auto& users = m_users[vid];
    UsageKey use(obj->m_metaKey.objecttype, attr.getSaiAttr()->id, obj->m_keyText);
    UsageMap::iterator at;
    // A view is filled in key order, so most uses go at the end.
    if (users.empty() || users.rbegin()->first < use) {
        at = users.emplace_hint(users.end(), use, UsageEntry{obj, nullptr});
    } else {
        bool inserted;
        std::tie(at, inserted) = users.try_emplace(use, UsageEntry{obj, nullptr});
        if (!inserted) {
            // Another object under the same key: its entry goes, its text with it.
            unplace(at->second);
            // The old key points at the text of the object it was made for. Replacing the user
            // alone would leave that pointer dangling once the object is gone.
            at = users.emplace_hint(users.erase(at), use, UsageEntry{obj, nullptr});
        }
    }
    place(*obj, attr, vid, users, at);
}

void UsageIndex::erase(const SaiObj& obj, const SaiAttr& attr) {
    sai_object_id_t vid = namedVid(attr);
    if (vid == SAI_NULL_OBJECT_ID) return;
    forgetCount(vid);
    sai_attr_id_t id = attr.getSaiAttr()->id;
    UsagePlace& p = attr.m_usagePlace;
    // An attribute shared by two objects holds the place of one of them; the user test keeps the
    // other from erasing that entry.
    if (p.holder == this && p.user == &obj && p.at->first.attrId == id) {
        UsagePlace at = p;
        p = UsagePlace();
        at.users->erase(at.at);
        if (at.users->empty()) m_users.erase(at.vid);
        return;
    }
    auto it = m_users.find(vid);
    if (it == m_users.end()) return;
    auto use = it->second.find(UsageKey(obj.m_metaKey.objecttype, id, obj.m_keyText));
    // Another object may have taken over the same key; its entry has to stay.
    if (use != it->second.end() && use->second.user.get() == &obj) {
        unplace(use->second);
        it->second.erase(use);
    }
    if (it->second.empty()) m_users.erase(it);
}

void UsageIndex::add(const std::shared_ptr<SaiObj>& obj) {
    for (const auto& kv : obj->getAllAttributes()) insert(obj, *kv.second);
}

void UsageIndex::remove(const SaiObj& obj) {
    for (const auto& kv : obj.getAllAttributes()) erase(obj, *kv.second);
}

// With the same id and VID, both attributes have one key. Inserting first would let the erase that
// follows drop the new entry.
void UsageIndex::change(const std::shared_ptr<SaiObj>& obj, const SaiAttr* before, const SaiAttr* after) {
    if (before) erase(*obj, *before);
    if (after) insert(obj, *after);
}

// f returns false to stop the walk.
template <typename F>
void UsageIndex::forEachUser(sai_object_id_t vid, sai_object_type_t type, sai_attr_id_t attrId, F&& f) const {
    auto it = m_users.find(vid);
    if (it == m_users.end()) return;
    static const std::string none;
    // A key with an empty text sorts ahead of the others of its type and attribute, so lower_bound
    // lands on the first user.
    for (auto use = it->second.lower_bound(UsageKey(type, attrId, none)); use != it->second.end(); ++use) {
        if (use->first.type != type || use->first.attrId != attrId) break;
        if (!f(use->second.user)) break;
    }
}

std::vector<std::shared_ptr<SaiObj>> UsageIndex::users(sai_object_id_t vid, sai_object_type_t type,
                                                       sai_attr_id_t attrId) const {
    std::vector<std::shared_ptr<SaiObj>> out;
    forEachUser(vid, type, attrId, [&](const std::shared_ptr<SaiObj>& user) {
        out.push_back(user);
        return true;
    });
    return out;
}

std::shared_ptr<SaiObj> UsageIndex::firstUser(sai_object_id_t vid, sai_object_type_t type, sai_attr_id_t attrId,
                                              const std::function<bool(const SaiObj&)>& accept) const {
    std::shared_ptr<SaiObj> found;
    forEachUser(vid, type, attrId, [&](const std::shared_ptr<SaiObj>& user) {
        if (!accept(*user)) return true;
        found = user;
        return false;
    });
    return found;
}

size_t UsageIndex::userCount(sai_object_id_t vid, sai_object_type_t type, sai_attr_id_t attrId) const {
    size_t n = 0;
    forEachUser(vid, type, attrId, [&](const std::shared_ptr<SaiObj>&) {
        ++n;
        return true;
    });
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
    // If the count of 10 took in that of 20, 20 lists 10 here, even when 20 has no count of its
    // own. A new use of 20 then forgets both.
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

// Without this, objects and attributes would keep iterators into destroyed maps, and a later index
// at the same address would take their counts and places for its own.
UsageIndex::~UsageIndex() {
    for (auto& kv : m_counts) release(kv.second);
    for (auto& kv : m_users)
        for (auto& use : kv.second) unplace(use.second);
}

}  // namespace vexord
