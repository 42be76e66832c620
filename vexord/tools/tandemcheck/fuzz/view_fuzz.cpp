// libFuzzer harness: the bytes as a dump file, loaded into a view and
// renumbered as the second view of a comparison, once with the view built on
// loading and once with it built by the renumbering only. Any error must be
// a standard exception, the same both ways, and both ways must end with the
// same objects. The tables read without the JSON document, when read, must
// be the document's. A crash, leak or sanitizer report is a fault.
#include <sys/mman.h>
#include <unistd.h>
#include <vobs/logger.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

#include "DumpTables.h"
#include "View.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VOBS_SYSLOG_SOCKET", "/dev/null", 1);
    vobs::Logger::setMinPrio(vobs::Logger::VOBS_CRIT);
    return 0;
}

namespace {

using Objects = std::map<std::string, std::map<std::string, std::string>>;

// The error text, "" for none; the renumbered view's objects when there is none.
std::string loadAndRenumber(const std::string& path, tandemcheck::View::Build build, Objects& objects) {
    try {
        tandemcheck::View view(path, build);
        // Above its own indexes, as a second view against a like first one.
        view.translateViewVids(view.m_maxObjectIndex);
        for (const auto& [key, obj] : view.m_asicView->m_allObjects) {
            auto& attrs = objects[obj->m_typeName + ":" + key];
            for (const auto& [id, attr] : obj->getAllAttributes())
                attrs[attr->getStrAttrId()] = attr->getStrAttrValue();
        }
        return "";
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

// The document's tables; false when it is not a dump of strings.
bool documentTables(const std::string& text, tandemcheck::DumpTables& out) {
    try {
        std::istringstream in(text);
        nlohmann::json doc;
        in >> doc;
        auto table = [](const nlohmann::json& entry) {
            tandemcheck::DumpTables::Table t;
            const auto& value = entry.at("value");
            if (value.is_object())
                for (const auto& [name, v] : value.items()) t[name] = v.get<std::string>();
            else if (!value.is_null() && !(value.is_array() && value.empty()))
                throw std::runtime_error("not a table");
            return t;
        };
        for (const auto& [name, entry] : doc.items())
            if (tandemcheck::isObjectMember(name)) out.objects[name] = table(entry);
        out.vidToRid = table(doc.at("VIDTORID"));
        out.coldVids = table(doc.at("COLDVIDS"));
        out.hidden = table(doc.at("HIDDEN"));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memfd_create("dump", 0);
    if (fd < 0) abort();
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) abort();
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const std::string text(reinterpret_cast<const char*>(data), size);
    tandemcheck::DumpTables read, document;
    if (read.read(text)) {
        if (!documentTables(text, document) || read.objects != document.objects || read.vidToRid != document.vidToRid ||
            read.coldVids != document.coldVids || read.hidden != document.hidden) {
            std::fprintf(stderr, "tables read without the document differ from the document's\n");
            abort();
        }
    }

    Objects onLoad, onRenumbering;
    std::string a = loadAndRenumber(path, tandemcheck::View::Build::OnLoad, onLoad);
    std::string b = loadAndRenumber(path, tandemcheck::View::Build::OnRenumbering, onRenumbering);
    if (a != b || onLoad != onRenumbering) {
        std::fprintf(stderr, "built on loading: %s (%zu objects)\nbuilt when renumbered: %s (%zu objects)\n", a.c_str(),
                     onLoad.size(), b.c_str(), onRenumbering.size());
        abort();
    }
    close(fd);
    return 0;
}
