// The warm-boot file of libsai: see warm_boot.h.
#include "warm_boot.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "defaults.h"
#include "hooks.h"

namespace saistub::detail {
namespace {

// Saves one switch of the in-memory store as a text file and rebuilds it from such a file. Each
// line is one record, and attr and counter lines belong to the object line above them. Writing
// walks the store directly, while reading first fills a WarmImage. The store is changed only once
// the whole file has parsed and neither an object ID nor the switch index clashes with what is
// already there.
constexpr const char* kWarmMagic = "zuvex-saistub-warm 1";

// Two lower-case digits per byte, high half first. Empty input gives "-", since a blank field
// would shift the columns when the line is read back with >>.
std::string hexOf(const void* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; i++) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s.empty() ? "-" : s;
}

// Inverse of hexOf, and as strict: upper-case digits or an odd length fail. For "3a", v is 3, then
// 3 * 16 + 10 = 58. After a failure, out may hold the bytes decoded so far.
bool unhex(const std::string& s, std::vector<uint8_t>& out) {
    out.clear();
    if (s == "-") return true;
    if (s.size() % 2) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; k++) {
            char c = s[i + k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out.push_back(uint8_t(v));
    }
    return true;
}

// A parsed file that is not yet in the store. It owns its objects until warmBootSwitch moves them
// out, so a failed load just drops them.
struct WarmImage {
    uint64_t nextIndex = 0;
    sai_object_id_t switchRid = 0;
    std::vector<std::unique_ptr<Object>> objects;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> cl45, cl22;
};

bool readWarmFile(const std::string& path, WarmImage& img) {
    std::ifstream f(path);
    std::string line;
    if (!f || !std::getline(f, line) || line != kWarmMagic) return false;
    bool ended = false;
    Object* cur = nullptr;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "index") {
            in >> img.nextIndex;
        } else if (kind == "switch") {
            in >> img.switchRid;
        } else if (kind == "object") {
            auto o = std::make_unique<Object>();
            uint64_t type;
            std::string key;
            std::vector<uint8_t> kb;
            if (!(in >> o->id >> type >> o->owner >> key) || !unhex(key, kb) || !typeInfo(sai_object_type_t(type)))
                return false;
            o->type = sai_object_type_t(type);
            // Takes the switch ID read so far, so the switch line has to come before the object
            // lines, as writeWarmFile puts it.
            o->switchRid = img.switchRid;
            o->entryKey.assign(kb.begin(), kb.end());
            if (!o->entryKey.empty() && o->entryKey.size() != sizeof(sai_object_key_entry_t)) return false;
            // The raw pointer outlives the move below, because the vector takes over the same heap
            // object.
            cur = o.get();
            img.objects.push_back(std::move(o));
        } else if (kind == "attr") {
            sai_attr_id_t id;
            int vt;
            std::string raw, b0, b1;
            std::vector<uint8_t> rb, v0, v1;
            if (!cur || !(in >> id >> vt >> raw >> b0 >> b1) || !unhex(raw, rb) || !unhex(b0, v0) || !unhex(b1, v1) ||
                rb.size() != sizeof(sai_attribute_value_t))
                return false;
            const sai_attr_metadata_t* md = attrMeta(cur->type, id);
            // fromRaw picks the list members of the union by this type, so a type that differs
            // from the metadata would put counts and pointers over the wrong bytes.
            if (!md || md->attrvaluetype != vt) return false;
            sai_attribute_value_t value;
            std::memcpy(&value, rb.data(), sizeof(value));
            // List pointers in the raw bytes are addresses of the process that wrote them; fromRaw
            // points them at v0 and v1 and works out the counts from the buffer sizes.
            cur->attrs[id] = StoredValue::fromRaw(md->attrvaluetype, value, std::move(v0), std::move(v1));
        } else if (kind == "counter") {
            sai_stat_id_t id;
            uint64_t v;
            if (!cur || !(in >> id >> v)) return false;
            cur->counters[id] = v;
        } else if (kind == "mdio45" || kind == "mdio22") {
            uint32_t d, r, v;
            if (!(in >> d >> r >> v)) return false;
            (kind == "mdio45" ? img.cl45 : img.cl22)[{d, r}] = v;
        } else if (kind == "end") {
            ended = true;
            break;
        } else {
            return false;
        }
    }
    // A file without its end line was cut short. The top 16 bits of a RID hold the type code.
    if (!ended || typeOfCode(uint16_t(img.switchRid >> 48)) != SAI_OBJECT_TYPE_SWITCH) return false;
    // The switch must be among its own objects, as warmBootSwitch dereferences the lookup of it.
    for (const auto& o : img.objects)
        if (o->id == img.switchRid) return true;
    return false;
}

// Attributes of a create call that still apply to a switch restored on warm
// boot: the settable ones (notification pointers and the like).
void applySettable(Object& sw, uint32_t n, const sai_attribute_t* attrs) {
    // References are dropped while the old values are still in place, since dropRefs has only the
    // object to go by.
    dropRefs(sw);
    for (uint32_t i = 0; i < n; i++) {
        const sai_attr_metadata_t* md = attrMeta(SAI_OBJECT_TYPE_SWITCH, attrs[i].id);
        // Other attributes are skipped without an error, so the restored value stays.
        if (md && SAI_HAS_FLAG_CREATE_AND_SET(md->flags)) storeInternal(sw, attrs[i].id, attrs[i].value);
    }
    addRefs(sw);
}

}  // namespace

// Writes beside the target and renames at the end, so a failed write leaves an earlier file at
// path as it was.
bool writeWarmFile(sai_object_id_t swRid, const std::string& path) {
    std::string tmp = path + ".tmp";
    std::ofstream f(tmp, std::ios::trunc);
    if (!f) return false;
    f << kWarmMagic << "\n"
      << "index " << g.nextIndex << "\n"
      << "switch " << swRid << "\n";
    for (const auto& kv : g.objects) {
        const Object& o = *kv.second;
        if (o.switchRid != swRid) continue;
        f << "object " << o.id << " " << uint64_t(o.type) << " " << o.owner << " "
          << hexOf(o.entryKey.data(), o.entryKey.size()) << "\n";
        for (const auto& a : o.attrs) {
            if (a.second.type() == SAI_ATTR_VALUE_TYPE_POINTER)
                continue;  // callbacks belong to the process that set them
            f << "attr " << a.first << " " << int(a.second.type()) << " "
              << hexOf(&a.second.value(), sizeof(sai_attribute_value_t)) << " "
              << hexOf(a.second.buffer(0).data(), a.second.buffer(0).size()) << " "
              << hexOf(a.second.buffer(1).data(), a.second.buffer(1).size()) << "\n";
        }
        for (const auto& c : o.counters) f << "counter " << c.first << " " << c.second << "\n";
    }
    const SwitchState& ss = g.switches[swRid];
    for (const auto& r : ss.cl45) f << "mdio45 " << r.first.first << " " << r.first.second << " " << r.second << "\n";
    for (const auto& r : ss.cl22) f << "mdio22 " << r.first.first << " " << r.first.second << " " << r.second << "\n";
    f << "end\n";
    // Closing flushes the buffer, so a late error such as a full disk shows in the check before
    // the rename.
    f.close();
    if (!f) return false;
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

sai_status_t warmBootSwitch(const char* readFile, const char* writeFile, uint32_t n, const sai_attribute_t* attrs,
                            sai_object_id_t* id) {
    WarmImage img;
    if (!readFile || !readWarmFile(readFile, img) || findObject(img.switchRid)) return SAI_STATUS_FAILURE;
    for (const auto& o : img.objects)
        if (findObject(o->id)) return SAI_STATUS_FAILURE;
    SwitchState ss;
    ss.index = switchIndexOf(img.switchRid);
    // The index is part of every RID, so two switches cannot share one.
    for (const auto& kv : g.switches)
        if (kv.second.index == ss.index) return SAI_STATUS_FAILURE;
    ss.warmWriteFile = writeFile ? writeFile : "";
    ss.cl45 = img.cl45;
    ss.cl22 = img.cl22;
    g.switches[img.switchRid] = ss;
    for (auto& o : img.objects) insertObject(std::move(o));
    // A second pass, because an object may refer to one that comes later in the file.
    for (const auto& kv : g.objects)
        if (kv.second->switchRid == img.switchRid) addRefs(*kv.second);
    // New RIDs must stay clear of both the restored objects and those already here: with 70000
    // here and 70012 in the file, counting goes on from 70012.
    g.nextIndex = std::max(g.nextIndex, img.nextIndex);
    Object& sw = *findObject(img.switchRid);
    // A restarted switch forgets the warm-restart request of its predecessor.
    sw.attrs.erase(SAI_SWITCH_ATTR_RESTART_WARM);
    sw.attrs.erase(SAI_SWITCH_ATTR_PRE_SHUTDOWN);
    // Callbacks are not in the file, so the switch has only those that this create call passes.
    applySettable(sw, n, attrs);
    bool extra;
    {
        // The request counts for one warm boot and is cleared as it is read. The block ends the
        // lock before addExtraQueue runs.
        std::lock_guard<std::mutex> clk(ctl().mutex);
        extra = ctl().extraQueueOnWarmBoot;
        ctl().extraQueueOnWarmBoot = false;
    }
    if (extra) addExtraQueue(sw.id);
    *id = sw.id;
    return SAI_STATUS_SUCCESS;
}

}  // namespace saistub::detail
