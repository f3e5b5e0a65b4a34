// The session's diagnostics record.
#include "hd_textures/session/session_internal.h"

#include "hd_textures/packs/yaml_pack.h"

void hd_diag(HdTextureDiag* out) {
    if (!out) return;
    *out = HdTextureDiag{};
    out->pack_root = "";
    out->message = "";
    TexturePackSession* s = hd_active_session();
    if (!s) return;
    hd_renderer().gl_full_sync("hd_diag");
    *out = s->diag;
    out->pack_root = s->root.c_str();
    out->active = s->replacements ? 1 : s->dump;
    out->replacements = s->replacements;
    out->dump_ok = s->dump && !s->dump_failed;
    out->pack_kind = s->hashes_pack ? 1 : 2;
    out->composition_hits = s->compositions.hits;
    out->compositions_built = s->compositions.built;
    out->composed_texels = s->compositions.texels;

    YamlPackStats yaml{};
    yaml_pack_stats(s->yaml_pack, &yaml);
    out->dumps_queued = yaml.queued_dumps;
    out->dirty_sources = yaml.dirty_sources;
    out->decoded_count = yaml.decoded;
    out->evicted_count = yaml.evicted;
    out->replacement_bytes = yaml.decoded_bytes;
    if (s->hashes_pack) {
        HashesIniStats h{};
        hashes_pack_stats(s->hashes_pack, &h);
        out->replacement_count = h.replacements;
    } else {
        out->replacement_count = yaml.replacements;
    }

    std::string text = yaml.diag_text ? *yaml.diag_text : std::string();
    if (!s->last_message.empty()) {
        if (!text.empty()) text += "; ";
        text += s->last_message;
    }
    if (s->message_history.empty() || s->message_history.back() != text) s->message_history.push_back(text);
    out->message = s->message_history.back().c_str();
}
