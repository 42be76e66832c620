#!/usr/bin/python3
"""Generate the SAI C headers and the metadata tables from sai.def.

usage: gen_sai.py DEFS SAI_INCLUDE_DIR MERVASH_INCLUDE_DIR MERVASH_SOURCE_DIR

Every inconsistency in the definitions (unknown type, duplicate or falling
attribute ID, condition on a missing attribute, object attribute without
allowed types, create-and-set attribute without a default) stops the build.
"""
import os
import re
import sys


# The metadata half lives in gen_sai_metadata.py and imports its helpers
# from here: run as a script, this file must also be the module it imports.
if __name__ == '__main__':
    sys.modules.setdefault('gen_sai', sys.modules['__main__'])


class DefError(Exception):
    pass


def num(text):
    return int(text, 0)


# keyword -> (value type suffix, union member)
SCALAR = {
    'bool': ('BOOL', 'booldata'), 'chardata': ('CHARDATA', 'chardata'),
    'u8': ('UINT8', 'u8'), 's8': ('INT8', 's8'), 'u16': ('UINT16', 'u16'), 's16': ('INT16', 's16'),
    'u32': ('UINT32', 'u32'), 's32': ('INT32', 's32'), 'u64': ('UINT64', 'u64'), 's64': ('INT64', 's64'),
    'ptr': ('POINTER', 'ptr'), 'mac': ('MAC', 'mac'), 'ipv4': ('IPV4', 'ip4'), 'ipv6': ('IPV6', 'ip6'),
    'ip': ('IP_ADDRESS', 'ipaddr'), 'prefix': ('IP_PREFIX', 'ipprefix'),
    'prbs_rx_state': ('PRBS_RX_STATE', 'rx_state'), 'oid': ('OBJECT_ID', 'oid'),
    'objlist': ('OBJECT_LIST', 'objlist'), 'u8list': ('UINT8_LIST', 'u8list'),
    's8list': ('INT8_LIST', 's8list'), 'u16list': ('UINT16_LIST', 'u16list'),
    's16list': ('INT16_LIST', 's16list'), 'u32list': ('UINT32_LIST', 'u32list'),
    's32list': ('INT32_LIST', 's32list'), 'u32range': ('UINT32_RANGE', 'u32range'),
    's32range': ('INT32_RANGE', 's32range'), 'vlanlist': ('VLAN_LIST', 'vlanlist'),
    'qosmaplist': ('QOS_MAP_LIST', 'qosmap'), 'acl_capability': ('ACL_CAPABILITY', 'aclcapability'),
    'acl_resource_list': ('ACL_RESOURCE_LIST', 'aclresource'), 'segment_list': ('SEGMENT_LIST', 'segmentlist'),
    'port_err_status_list': ('PORT_ERR_STATUS_LIST', 'porterror'), 'map_list': ('MAP_LIST', 'maplist'),
    'ip_address_list': ('IP_ADDRESS_LIST', 'ipaddrlist'), 'timespec': ('TIMESPEC', 'timespec'),
    'nat_entry_data': ('NAT_ENTRY_DATA', 'natdata'), 'u16rangelist': ('UINT16_RANGE_LIST', 'u16rangelist'),
    'port_snr_list': ('PORT_SNR_LIST', 'portsnrlist'),
    'port_lane_latch_status_list': ('PORT_LANE_LATCH_STATUS_LIST', 'portlanelatchstatuslist'),
}
FIELD = {'bool': 'BOOL', 'u8': 'UINT8', 's8': 'INT8', 'u16': 'UINT16', 's16': 'INT16', 'u32': 'UINT32',
         's32': 'INT32', 'u64': 'UINT64', 'mac': 'MAC', 'ipv4': 'IPV4', 'ipv6': 'IPV6', 'oid': 'OBJECT_ID',
         'objlist': 'OBJECT_LIST', 'u8list': 'UINT8_LIST'}
ACTION = {'bool': 'BOOL', 'u8': 'UINT8', 's8': 'INT8', 'u16': 'UINT16', 's16': 'INT16', 'u32': 'UINT32',
          's32': 'INT32', 'mac': 'MAC', 'ipv4': 'IPV4', 'ipv6': 'IPV6', 'ip': 'IP_ADDRESS',
          'oid': 'OBJECT_ID', 'objlist': 'OBJECT_LIST'}
OID_TYPES = {'OBJECT_ID', 'OBJECT_LIST', 'ACL_FIELD_DATA_OBJECT_ID', 'ACL_FIELD_DATA_OBJECT_LIST',
             'ACL_ACTION_DATA_OBJECT_ID', 'ACL_ACTION_DATA_OBJECT_LIST'}
LIST_TYPES = {'OBJECT_LIST', 'UINT8_LIST', 'INT8_LIST', 'UINT16_LIST', 'INT16_LIST', 'UINT32_LIST',
              'INT32_LIST', 'VLAN_LIST', 'QOS_MAP_LIST', 'ACL_FIELD_DATA_OBJECT_LIST',
              'ACL_FIELD_DATA_UINT8_LIST', 'ACL_ACTION_DATA_OBJECT_LIST', 'ACL_CAPABILITY',
              'ACL_RESOURCE_LIST', 'SEGMENT_LIST', 'PORT_ERR_STATUS_LIST', 'MAP_LIST', 'IP_ADDRESS_LIST',
              'UINT16_RANGE_LIST', 'PORT_SNR_LIST', 'PORT_LANE_LATCH_STATUS_LIST'}
FLAGS = {'MOC': 'SAI_ATTR_FLAGS_MANDATORY_ON_CREATE', 'CO': 'SAI_ATTR_FLAGS_CREATE_ONLY',
         'CAS': 'SAI_ATTR_FLAGS_CREATE_AND_SET', 'RO': 'SAI_ATTR_FLAGS_READ_ONLY', 'KEY': 'SAI_ATTR_FLAGS_KEY'}
# C member types of entry structures
MEMBER_C = {'OBJECT_ID': 'sai_object_id_t', 'MAC': 'sai_mac_t', 'IP_ADDRESS': 'sai_ip_address_t',
            'IPV6': 'sai_ip6_t', 'IP_PREFIX': 'sai_ip_prefix_t', 'UINT8': 'uint8_t', 'UINT16': 'uint16_t',
            'UINT32': 'uint32_t', 'UINT32_RANGE': 'sai_u32_range_t', 'NAT_ENTRY_DATA': 'sai_nat_entry_data_t'}


class Enum:
    def __init__(self, name, flags, stats):
        self.name = name
        self.containsflags = flags
        self.stats = stats
        self.prefix = name[:-1].upper() if name.endswith('_t') else name.upper()
        self.values = []   # (full name, value)
        self.aliases = []  # (full name, value)


class Attr:
    pass


class ObjType:
    def __init__(self, name, value, opts):
        self.name = name
        self.value = value
        self.api = opts.get('api')
        self.noun = opts.get('noun')
        self.nouns = opts.get('nouns')
        self.entry = opts.get('entry')
        self.stats = opts.get('stats')
        self.bulk = opts.get('bulk', '')
        self.ext = 'ext' in opts
        self.members = []
        self.attrs = []
        self.lower = name.lower()


class Defs:
    def __init__(self):
        self.valuetypes = []
        self.statuses = []
        self.ranges = []
        self.apis = []
        self.enums = {}
        self.enum_order = []
        self.objtypes = []
        self.by_name = {}


def parse_vt(text, defs, where):
    """-> (value type suffix, union member, enum name or None, enum list?)"""
    if text.startswith('enum:'):
        return 'INT32', 's32', text[5:], False
    if text.startswith('enumlist:'):
        return 'INT32_LIST', 's32list', text[9:], True
    if text.startswith('field:') or text.startswith('action:'):
        kind, sub = text.split(':', 1)
        table = FIELD if kind == 'field' else ACTION
        prefix = 'ACL_FIELD_DATA_' if kind == 'field' else 'ACL_ACTION_DATA_'
        enum = None
        if sub.startswith('enum:'):
            enum = sub[5:]
            sub = 's32'
        if sub not in table:
            raise DefError('%s: unknown %s type %s' % (where, kind, sub))
        return prefix + table[sub], 'aclfield' if kind == 'field' else 'aclaction', enum, False
    if text not in SCALAR:
        raise DefError('%s: unknown value type %s' % (where, text))
    vt, member = SCALAR[text]
    return vt, member, None, False


def parse(path):
    d = Defs()
    cur_enum = None
    cur_obj = None
    lines = open(path).read().split('\n')
    for lineno, raw in enumerate(lines, 1):
        line = raw.split('#', 1)[0].rstrip()
        if not line.strip():
            continue
        where = '%s:%d' % (path, lineno)
        tok = line.split()
        try:
            if cur_enum is not None:
                if tok[0] == 'end':
                    cur_enum = None
                elif tok[0] == 'alias':
                    target = dict(cur_enum.values)[cur_enum.prefix + tok[2]]
                    cur_enum.aliases.append((cur_enum.prefix + tok[1], target))
                else:
                    if len(tok) > 1:
                        v = num(tok[1])
                    else:
                        v = cur_enum.values[-1][1] + 1 if cur_enum.values else 0
                    cur_enum.values.append((cur_enum.prefix + tok[0], v))
                continue
            if cur_obj is not None:
                if tok[0] == 'end':
                    cur_obj = None
                elif tok[0] == 'member':
                    vt, member, enum, _ = parse_vt(tok[2], d, where)
                    opts = dict(o.split('=', 1) if '=' in o else (o, True) for o in tok[3:])
                    cur_obj.members.append({'name': tok[1], 'vt': vt, 'enum': enum,
                                            'obj': opts['obj'].split(',') if 'obj' in opts else []})
                elif tok[0] == 'attr':
                    a = Attr()
                    name = tok[1]
                    explicit = None
                    if '@' in name:
                        name, explicit = name.split('@')
                        explicit = num(explicit)
                    a.name = name
                    a.explicit = explicit
                    a.vt, a.member, a.enum, a.isenumlist = parse_vt(tok[2], d, where)
                    a.flags = tok[3].split('|')
                    for f in a.flags:
                        if f not in FLAGS:
                            raise DefError('%s: unknown flag %s' % (where, f))
                    a.opts = {}
                    for o in tok[4:]:
                        if '=' in o:
                            k, v = o.split('=', 1)
                            a.opts[k] = v
                        else:
                            a.opts[o] = True
                    a.where = where
                    cur_obj.attrs.append(a)
                else:
                    raise DefError('%s: unexpected %s' % (where, tok[0]))
                continue
            if tok[0] == 'valuetype':
                d.valuetypes.append((tok[1], num(tok[2])))
            elif tok[0] == 'status':
                d.statuses.append((tok[1], num(tok[2])))
            elif tok[0] == 'statusrange':
                d.ranges.append((tok[1], num(tok[2])))
            elif tok[0] == 'api':
                d.apis.append((tok[1], num(tok[2]), tok[3]))
            elif tok[0] in ('enum', 'stats'):
                e = Enum(tok[1], 'flags' in tok[2:], tok[0] == 'stats')
                if e.name in d.enums:
                    raise DefError('%s: enum %s defined twice' % (where, e.name))
                d.enums[e.name] = e
                d.enum_order.append(e)
                cur_enum = e
            elif tok[0] == 'objtype':
                opts = {}
                for o in tok[3:]:
                    if '=' in o:
                        k, v = o.split('=', 1)
                        opts[k] = v
                    else:
                        opts[o] = True
                o = ObjType(tok[1], num(tok[2]), opts)
                if o.name in d.by_name:
                    raise DefError('%s: object type %s defined twice' % (where, o.name))
                d.objtypes.append(o)
                d.by_name[o.name] = o
                cur_obj = o
            else:
                raise DefError('%s: unknown directive %s' % (where, tok[0]))
        except DefError:
            raise
        except Exception as ex:
            raise DefError('%s: %s' % (where, ex))
    check(d)
    return d


def attr_full(o, a):
    return a.name if a.name.startswith('SAI_') else 'SAI_%s_ATTR_%s' % (o.name, a.name)


def check(d):
    apinames = {a[0] for a in d.apis}
    seen_vals = set()
    for o in d.objtypes:
        if o.value in seen_vals:
            raise DefError('object type value 0x%x used twice' % o.value)
        seen_vals.add(o.value)
        if o.api and o.api not in apinames:
            raise DefError('%s: unknown api %s' % (o.name, o.api))
        if o.stats and (o.stats not in d.enums or not d.enums[o.stats].stats):
            raise DefError('%s: unknown stats enum %s' % (o.name, o.stats))
        nextid = 0
        names = {}
        for a in o.attrs:
            a.full = attr_full(o, a)
            if a.explicit is not None:
                if a.explicit < nextid:
                    raise DefError('%s: attribute id 0x%x falls below 0x%x' % (a.where, a.explicit, nextid))
                a.id = a.explicit
            else:
                a.id = nextid
            nextid = a.id + 1
            if a.full in names:
                raise DefError('%s: attribute %s twice' % (a.where, a.full))
            names[a.full] = a
            if a.enum and a.enum not in d.enums:
                raise DefError('%s: unknown enum %s' % (a.where, a.enum))
            a.objs = a.opts['obj'].split(',') if 'obj' in a.opts else []
            for t in a.objs:
                if t not in d.by_name:
                    raise DefError('%s: unknown object type %s' % (a.where, t))
            if a.vt in OID_TYPES and not a.objs:
                raise DefError('%s: object attribute without allowed object types' % a.where)
            a.cond = []
            if 'cond' in a.opts:
                for c in a.opts['cond'].split('|'):
                    cname, cval = c.split('=', 1)
                    target = names.get('SAI_%s_ATTR_%s' % (o.name, cname))
                    if target is None:
                        raise DefError('%s: condition on unknown attribute %s' % (a.where, cname))
                    a.cond.append((target, cval))
            dv = a.opts.get('def')
            if dv is None and ('CAS' in a.flags or 'CO' in a.flags) and 'MOC' not in a.flags:
                raise DefError('%s: optional attribute %s without a default' % (a.where, a.full))
        o.attrs_by_name = names
        for m in o.members:
            for t in m['obj']:
                if t not in d.by_name:
                    raise DefError('%s: member %s: unknown object type %s' % (o.name, m['name'], t))
            if m['vt'] not in MEMBER_C and m['vt'] != 'INT32':
                raise DefError('%s: member %s: unsupported type %s' % (o.name, m['name'], m['vt']))


def enum_value(d, ename, text, where):
    e = d.enums[ename]
    for n, v in e.values + e.aliases:
        if n == text:
            return v
    raise DefError('%s: %s is not a value of %s' % (where, text, ename))


def c_const(d, vt, member, enum, text, where):
    """C initialiser of a sai_attribute_value_t (or condition) from a text."""
    if vt.startswith('ACL_'):
        if text != 'disabled':
            raise DefError('%s: ACL defaults must be "disabled"' % where)
        return '{ .%s = { .enable = false } }' % member
    if vt == 'BOOL':
        if text not in ('true', 'false'):
            raise DefError('%s: bad bool %s' % (where, text))
        return '{ .booldata = %s }' % text
    if vt == 'CHARDATA':
        return '{ .chardata = "%s" }' % text
    if vt in ('OBJECT_ID', 'POINTER'):
        if text != 'null':
            raise DefError('%s: object and pointer defaults must be null' % where)
        return '{ .%s = 0 }' % member
    if enum is not None:
        return '{ .s32 = %d }' % enum_value(d, enum, text, where)
    if vt in ('UINT8', 'INT8', 'UINT16', 'INT16', 'UINT32', 'INT32', 'UINT64', 'INT64'):
        return '{ .%s = %d }' % (member, num(text))
    raise DefError('%s: no constant default for %s' % (where, vt))


def hdr(name, body, includes=()):
    guard = 'ZUVEX_GEN_' + re.sub('[^A-Z0-9]', '_', name.upper())
    out = ['/* Generated by gen_sai.py from sai.def; do not edit. */',
           '#ifndef %s' % guard, '#define %s' % guard, '']
    out += ['#include <%s>' % i for i in includes]
    out += ['', '#ifdef __cplusplus', 'extern "C" {', '#endif', '']
    out += body
    out += ['', '#ifdef __cplusplus', '}', '#endif', '', '#endif', '']
    return '\n'.join(out)


def c_enum(tag, items, markers=()):
    out = ['typedef enum _%s {' % tag]
    for n, v in items:
        out.append('    %s = %s,' % (n, hex(v) if v < 0 or v > 0xffff else v))
    for n, v in markers:
        out.append('    %s = %s,' % (n, v))
    out.append('} %s;' % tag)
    out.append('')
    return out


def write(path, text):
    if os.path.exists(path) and open(path).read() == text:
        return
    with open(path + '.tmp', 'w') as f:
        f.write(text)
    os.replace(path + '.tmp', path)


def entry_member_name(o):
    return o.entry[4:-2]  # sai_route_entry_t -> route_entry


def gen(d, sai_dir, meta_inc, meta_src):
    core = [o for o in d.objtypes if not o.ext]
    ext = [o for o in d.objtypes if o.ext]
    core_max = max(o.value for o in core) + 1
    ext_end = max(o.value for o in ext) + 1 if ext else 0x20000000

    # ---- saienums.h
    body = []
    for e in d.enum_order:
        if e.stats:
            continue
        body += c_enum(e.name, e.values + e.aliases)
    write(os.path.join(sai_dir, 'saienums.h'), hdr('saienums.h', body, []))

    # ---- saistatus.h
    body = ['#define SAI_STATUS_CODE(_S_) (-(_S_))', '']
    for n, v in d.statuses:
        body.append('#define SAI_STATUS_%s ((sai_status_t)(%d))' % (n, v))
    body.append('')
    for n, v in d.ranges:
        body.append('#define SAI_STATUS_%s_0 ((sai_status_t)(%s))' % (n, hex(v)))
        body.append('#define SAI_STATUS_%s_MAX ((sai_status_t)(%s))' % (n, hex(v - 0xffff)))
        body.append('#define SAI_STATUS_IS_%s(x) (((x) & (~0xFFFF)) == SAI_STATUS_%s_0)' % (n, n))
    write(os.path.join(sai_dir, 'saistatus.h'), hdr('saistatus.h', body, []))

    # ---- saiobjecttypes.h
    body = c_enum('sai_object_type_t', [('SAI_OBJECT_TYPE_' + o.name, o.value) for o in core],
                  [('SAI_OBJECT_TYPE_MAX', core_max), ('SAI_OBJECT_TYPE_EXTENSIONS_RANGE_START', '0x20000000')] +
                  [('SAI_OBJECT_TYPE_' + o.name, hex(o.value)) for o in ext] +
                  [('SAI_OBJECT_TYPE_EXTENSIONS_RANGE_END', hex(ext_end))])
    core_api = [a for a in d.apis if a[1] < 0x20000000]
    ext_api = [a for a in d.apis if a[1] >= 0x20000000]
    body += c_enum('sai_api_t', [('SAI_API_' + a[0], a[1]) for a in core_api],
                   [('SAI_API_MAX', max(a[1] for a in core_api) + 1),
                    ('SAI_API_EXTENSIONS_RANGE_START', '0x20000000')] +
                   [('SAI_API_' + a[0], hex(a[1])) for a in ext_api] +
                   [('SAI_API_EXTENSIONS_RANGE_END', hex(max(a[1] for a in ext_api) + 1))])
    write(os.path.join(sai_dir, 'saiobjecttypes.h'), hdr('saiobjecttypes.h', body, []))

    # ---- saiattributes.h
    body = []
    for o in d.objtypes:
        if o.name == 'NULL':
            continue
        p = 'SAI_%s_ATTR_' % o.name
        items = [(attr_full(o, a), a.id) for a in o.attrs]
        corei = [a.id for a in o.attrs if a.id < 0x10000000]
        end = max(corei) + 1 if corei else 0
        body.append('typedef enum _sai_%s_attr_t {' % o.lower)
        body.append('    %sSTART = 0,' % p)
        for n, v in items:
            body.append('    %s = %s,' % (n, hex(v) if v >= 0x10000000 else v))
        body.append('    %sEND = %d,' % (p, end))
        body.append('    %sCUSTOM_RANGE_START = 0x10000000,' % p)
        body.append('    %sEXTENSIONS_RANGE_START = 0x20000000,' % p)
        body.append('} sai_%s_attr_t;' % o.lower)
        body.append('')
    write(os.path.join(sai_dir, 'saiattributes.h'), hdr('saiattributes.h', body, ['saitypes.h']))

    # ---- saistats.h
    body = []
    for e in d.enum_order:
        if e.stats:
            body += c_enum(e.name, e.values + e.aliases)
    write(os.path.join(sai_dir, 'saistats.h'), hdr('saistats.h', body, ['saitypes.h']))

    # ---- saientries.h
    body = []
    entries = [o for o in d.objtypes if o.entry]
    for o in entries:
        body.append('typedef struct _%s {' % o.entry)
        for m in o.members:
            ctype = d.enums[m['enum']].name if m['enum'] else MEMBER_C[m['vt']]
            body.append('    %s %s;' % (ctype, m['name']))
        body.append('} %s;' % o.entry)
        body.append('')
    body.append('typedef union _sai_object_key_entry_t {')
    body.append('    sai_object_id_t object_id;')
    for o in entries:
        body.append('    %s %s;' % (o.entry, entry_member_name(o)))
    body.append('} sai_object_key_entry_t;')
    body.append('')
    body.append('typedef struct _sai_object_key_t {')
    body.append('    sai_object_key_entry_t key;')
    body.append('} sai_object_key_t;')
    body.append('')
    body.append('typedef struct _sai_object_meta_key_t {')
    body.append('    sai_object_type_t objecttype;')
    body.append('    sai_object_key_t objectkey;')
    body.append('} sai_object_meta_key_t;')
    write(os.path.join(sai_dir, 'saientries.h'), hdr('saientries.h', body, ['saitypes.h']))

    # ---- saiapis.h
    body = [
        'typedef sai_status_t (*sai_bulk_object_create_fn)(sai_object_id_t switch_id, uint32_t object_count,',
        '        const uint32_t *attr_count, const sai_attribute_t **attr_list, sai_bulk_op_error_mode_t mode,',
        '        sai_object_id_t *object_id, sai_status_t *object_statuses);',
        'typedef sai_status_t (*sai_bulk_object_remove_fn)(uint32_t object_count, const sai_object_id_t *object_id,',
        '        sai_bulk_op_error_mode_t mode, sai_status_t *object_statuses);',
        'typedef sai_status_t (*sai_bulk_object_set_attribute_fn)(uint32_t object_count,',
        '        const sai_object_id_t *object_id, const sai_attribute_t *attr_list, sai_bulk_op_error_mode_t mode,',
        '        sai_status_t *object_statuses);',
        'typedef sai_status_t (*sai_bulk_object_get_attribute_fn)(uint32_t object_count,',
        '        const sai_object_id_t *object_id, const uint32_t *attr_count, sai_attribute_t **attr_list,',
        '        sai_bulk_op_error_mode_t mode, sai_status_t *object_statuses);',
        '']
    for o in d.objtypes:
        if not o.noun:
            continue
        n = o.noun
        if o.entry:
            e = o.entry
            body.append('typedef sai_status_t (*sai_create_%s_fn)(const %s *%s, uint32_t attr_count, const sai_attribute_t *attr_list);' % (n, e, n))
            body.append('typedef sai_status_t (*sai_remove_%s_fn)(const %s *%s);' % (n, e, n))
            body.append('typedef sai_status_t (*sai_set_%s_attribute_fn)(const %s *%s, const sai_attribute_t *attr);' % (n, e, n))
            body.append('typedef sai_status_t (*sai_get_%s_attribute_fn)(const %s *%s, uint32_t attr_count, sai_attribute_t *attr_list);' % (n, e, n))
            if o.bulk:
                body.append('typedef sai_status_t (*sai_bulk_create_%s_fn)(uint32_t object_count, const %s *%s, const uint32_t *attr_count, const sai_attribute_t **attr_list, sai_bulk_op_error_mode_t mode, sai_status_t *object_statuses);' % (n, e, n))
                body.append('typedef sai_status_t (*sai_bulk_remove_%s_fn)(uint32_t object_count, const %s *%s, sai_bulk_op_error_mode_t mode, sai_status_t *object_statuses);' % (n, e, n))
                body.append('typedef sai_status_t (*sai_bulk_set_%s_attribute_fn)(uint32_t object_count, const %s *%s, const sai_attribute_t *attr_list, sai_bulk_op_error_mode_t mode, sai_status_t *object_statuses);' % (n, e, n))
                body.append('typedef sai_status_t (*sai_bulk_get_%s_attribute_fn)(uint32_t object_count, const %s *%s, const uint32_t *attr_count, sai_attribute_t **attr_list, sai_bulk_op_error_mode_t mode, sai_status_t *object_statuses);' % (n, e, n))
            key = 'const %s *%s' % (e, n)
        else:
            if o.name == 'SWITCH':
                body.append('typedef sai_status_t (*sai_create_switch_fn)(sai_object_id_t *switch_id, uint32_t attr_count, const sai_attribute_t *attr_list);')
            else:
                body.append('typedef sai_status_t (*sai_create_%s_fn)(sai_object_id_t *%s_id, sai_object_id_t switch_id, uint32_t attr_count, const sai_attribute_t *attr_list);' % (n, n))
            body.append('typedef sai_status_t (*sai_remove_%s_fn)(sai_object_id_t %s_id);' % (n, n))
            body.append('typedef sai_status_t (*sai_set_%s_attribute_fn)(sai_object_id_t %s_id, const sai_attribute_t *attr);' % (n, n))
            body.append('typedef sai_status_t (*sai_get_%s_attribute_fn)(sai_object_id_t %s_id, uint32_t attr_count, sai_attribute_t *attr_list);' % (n, n))
            key = 'sai_object_id_t %s_id' % n
        if o.stats:
            body.append('typedef sai_status_t (*sai_get_%s_stats_fn)(%s, uint32_t number_of_counters, const sai_stat_id_t *counter_ids, uint64_t *counters);' % (n, key))
            body.append('typedef sai_status_t (*sai_get_%s_stats_ext_fn)(%s, uint32_t number_of_counters, const sai_stat_id_t *counter_ids, sai_stats_mode_t mode, uint64_t *counters);' % (n, key))
            body.append('typedef sai_status_t (*sai_clear_%s_stats_fn)(%s, uint32_t number_of_counters, const sai_stat_id_t *counter_ids);' % (n, key))
        body.append('')
    body += [
        'typedef sai_status_t (*sai_switch_mdio_read_fn)(sai_object_id_t switch_id, uint32_t device_addr,',
        '        uint32_t start_reg_addr, uint32_t number_of_registers, uint32_t *reg_val);',
        'typedef sai_status_t (*sai_switch_mdio_write_fn)(sai_object_id_t switch_id, uint32_t device_addr,',
        '        uint32_t start_reg_addr, uint32_t number_of_registers, const uint32_t *reg_val);',
        'typedef sai_status_t (*sai_flush_fdb_entries_fn)(sai_object_id_t switch_id, uint32_t attr_count,',
        '        const sai_attribute_t *attr_list);',
        '']
    for a in d.apis:
        if a[2] == '-':
            continue
        body.append('typedef struct _sai_%s_api_t {' % a[2])
        for o in d.objtypes:
            if o.api != a[0] or not o.noun:
                continue
            n, ns = o.noun, o.nouns
            body.append('    sai_create_%s_fn create_%s;' % (n, n))
            body.append('    sai_remove_%s_fn remove_%s;' % (n, n))
            body.append('    sai_set_%s_attribute_fn set_%s_attribute;' % (n, n))
            body.append('    sai_get_%s_attribute_fn get_%s_attribute;' % (n, n))
            if o.stats:
                body.append('    sai_get_%s_stats_fn get_%s_stats;' % (n, n))
                body.append('    sai_get_%s_stats_ext_fn get_%s_stats_ext;' % (n, n))
                body.append('    sai_clear_%s_stats_fn clear_%s_stats;' % (n, n))
            if o.bulk:
                if o.entry:
                    body.append('    sai_bulk_create_%s_fn create_%s;' % (n, ns))
                    body.append('    sai_bulk_remove_%s_fn remove_%s;' % (n, ns))
                    body.append('    sai_bulk_set_%s_attribute_fn set_%s_attribute;' % (n, ns))
                    body.append('    sai_bulk_get_%s_attribute_fn get_%s_attribute;' % (n, ns))
                else:
                    body.append('    sai_bulk_object_create_fn create_%s;' % ns)
                    body.append('    sai_bulk_object_remove_fn remove_%s;' % ns)
                    body.append('    sai_bulk_object_set_attribute_fn set_%s_attribute;' % ns)
                    body.append('    sai_bulk_object_get_attribute_fn get_%s_attribute;' % ns)
        if a[0] == 'SWITCH':
            body += ['    sai_switch_mdio_read_fn switch_mdio_read;', '    sai_switch_mdio_write_fn switch_mdio_write;',
                     '    sai_switch_mdio_read_fn switch_mdio_cl22_read;',
                     '    sai_switch_mdio_write_fn switch_mdio_cl22_write;']
        if a[0] == 'FDB':
            body.append('    sai_flush_fdb_entries_fn flush_fdb_entries;')
        if body[-1].startswith('typedef struct'):
            # C and C++ disagree on the size of an empty struct.
            body.append('    void *reserved; /* no methods in this subset */')
        body.append('} sai_%s_api_t;' % a[2])
        body.append('')
    body.append('/* One method table per API, as sai_metadata_apis_query fills them. */')
    body.append('typedef struct _sai_apis_t {')
    for a in d.apis:
        if a[2] != '-':
            body.append('    sai_%s_api_t *%s_api;' % (a[2], a[2]))
    body.append('} sai_apis_t;')
    write(os.path.join(sai_dir, 'saiapis.h'), hdr('saiapis.h', body, ['saitypes.h', 'saientries.h', 'saistats.h']))

    # ---- saimetadatavaluetypes.h
    body = c_enum('sai_attr_value_type_t', [('SAI_ATTR_VALUE_TYPE_' + n, v) for n, v in d.valuetypes])
    write(os.path.join(meta_inc, 'saimetadatavaluetypes.h'), hdr('saimetadatavaluetypes.h', body, []))

    from gen_sai_metadata import gen_metadata
    gen_metadata(d, meta_inc, meta_src, core_max)


def main():
    if len(sys.argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    try:
        d = parse(sys.argv[1])
        for p in sys.argv[2:]:
            os.makedirs(p, exist_ok=True)
        gen(d, sys.argv[2], sys.argv[3], sys.argv[4])
    except DefError as ex:
        sys.stderr.write('gen_sai.py: %s\n' % ex)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
