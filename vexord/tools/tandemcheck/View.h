// One side of the offline comparison: a JSON dump of the ASIC database
// loaded into memory, with the ASIC view built from its objects. The second
// side is renumbered so that only the switch's own default objects keep the
// VIDs they share with the first.
#pragma once

#include <AsicView.h>
#include <nlohmann/json_fwd.hpp>

extern "C" {
#include <sai.h>
#include <saimetadata.h>
}

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace tandemcheck {

class View {
public:
    // When the ASIC view is built.
    enum class Build {
        // From the dump as read.
        OnLoad,
        // By translateViewVids only, for a view that is renumbered anyway:
        // loading runs the build's checks, with its errors and log lines, and
        // leaves m_asicView empty.
        OnRenumbering,
    };

    // Throws on any load error; no view is built then.
    explicit View(const std::string& filename, Build build = Build::OnLoad);

    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Gives every VID but those of the switch, ports, queues, scheduler
    // groups and priority groups a new object index above both views'
    // largest, and rewrites keys, values and maps with them.
    void translateViewVids(uint64_t otherMaxObjectIndex);

    uint64_t m_maxObjectIndex = 0;
    uint64_t m_otherMaxObjectIndex = 0;

    vexord::AsicView::TableDump m_dump;

    sai_object_id_t m_switchVid = SAI_NULL_OBJECT_ID;
    sai_object_id_t m_switchRid = SAI_NULL_OBJECT_ID;

    std::map<sai_object_id_t, sai_object_id_t> m_vid2rid;
    std::map<sai_object_id_t, sai_object_id_t> m_rid2vid;
    std::map<sai_object_id_t, sai_object_id_t> m_oldVid2NewVid;
    std::map<sai_object_type_t, std::set<sai_object_id_t>> m_oidTypeMap;
    std::map<sai_object_type_t, std::set<std::string>> m_objTypeStrMap;

    std::shared_ptr<vexord::AsicView> m_asicView;

    std::map<sai_object_id_t, sai_object_type_t> m_coldVids;
    std::map<std::string, sai_object_id_t> m_hidden;

private:
    // Doc: the whole JSON document, or the tables read without it.
    template <typename Doc>
    void load(Doc& doc, Build build);
    template <typename Doc>
    void loadVidRidMaps(const Doc& doc);
    // Takes the objects' tables when it can.
    template <typename Doc>
    void loadAsicView(Doc& doc, Build build);
    template <typename Doc>
    void loadColdVids(const Doc& doc);
    template <typename Doc>
    void loadHidden(const Doc& doc);

    void translateVidRidMaps();
    void translateAsicView();
    void translateColdVids();

    sai_object_id_t translateOldVidToNewVid(sai_object_id_t oldVid) const;
    void translateMetaKeyVids(sai_object_meta_key_t& metaKey) const;
    void translateAttrVids(const sai_attr_metadata_t* meta, sai_attribute_t& attr) const;
};

}  // namespace tandemcheck
