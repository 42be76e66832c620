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

    gen_metadata(d, meta_inc, meta_src, core_max)


def c_str(s):
    return '"%s"' % s


def gen_metadata(d, meta_inc, meta_src, core_max):
    decl = []
    src = ['/* Generated by gen_sai.py from sai.def; do not edit. */',
           '#include <string.h>', '#include <saimetadata.h>', '']

    def enum_md(cname, name, values, aliases, flags, objtype='SAI_OBJECT_TYPE_NULL', prefix=''):
        vals = ', '.join(str(v) for _, v in values) or '0'
        names = ', '.join(c_str(n) for n, _ in values)
        short = ', '.join(c_str(n[len(prefix):] if prefix and n.startswith(prefix) else n) for n, _ in values)
        src.append('static const int %s_values[] = { %s };' % (cname, vals))
        src.append('static const char *const %s_names[] = { %s%sNULL };' % (cname, names, ', ' if names else ''))
        src.append('static const char *const %s_short[] = { %s%sNULL };' % (cname, short, ', ' if short else ''))
        ig = 'NULL'
        ign = 'NULL'
        if aliases:
            src.append('static const int %s_ignore[] = { %s, -1 };' % (cname, ', '.join(str(v) for _, v in aliases)))
            src.append('static const char *const %s_ignorenames[] = { %s, NULL };' % (cname, ', '.join(c_str(n) for n, _ in aliases)))
            ig = '%s_ignore' % cname
            ign = '%s_ignorenames' % cname
        src.append('const sai_enum_metadata_t %s = { .name = "%s", .valuescount = %d, .values = %s_values, '
                   '.valuesnames = %s_names, .valuesshortnames = %s_short, .containsflags = %s, '
                   '.ignorevalues = %s, .ignorevaluesnames = %s, .objecttype = %s };'
                   % (cname, name, len(values), cname, cname, cname, 'true' if flags else 'false', ig, ign, objtype))
        src.append('')
        decl.append('extern const sai_enum_metadata_t %s;' % cname)

    all_enums = []
    for e in d.enum_order:
        cname = 'sai_metadata_enum_' + e.name
        enum_md(cname, e.name, e.values, e.aliases, e.containsflags, prefix=e.prefix)
        all_enums.append(cname)
    # object types, APIs, value types, statuses
    enum_md('sai_metadata_enum_sai_object_type_t', 'sai_object_type_t',
            [('SAI_OBJECT_TYPE_' + o.name, o.value) for o in d.objtypes], [], False, prefix='SAI_OBJECT_TYPE_')
    enum_md('sai_metadata_enum_sai_api_t', 'sai_api_t', [('SAI_API_' + a[0], a[1]) for a in d.apis], [], False,
            prefix='SAI_API_')
    enum_md('sai_metadata_enum_sai_attr_value_type_t', 'sai_attr_value_type_t',
            [('SAI_ATTR_VALUE_TYPE_' + n, v) for n, v in d.valuetypes], [], False, prefix='SAI_ATTR_VALUE_TYPE_')
    enum_md('sai_metadata_enum_sai_status_t', 'sai_status_t', [('SAI_STATUS_' + n, v) for n, v in d.statuses], [],
            False, prefix='SAI_STATUS_')
    all_enums += ['sai_metadata_enum_sai_object_type_t', 'sai_metadata_enum_sai_api_t',
                  'sai_metadata_enum_sai_attr_value_type_t', 'sai_metadata_enum_sai_status_t']
    src.append('const sai_status_range_t sai_metadata_status_ranges[] = {')
    for n, v in d.ranges:
        src.append('    { "SAI_STATUS_%s_", %d },' % (n, v))
    src.append('    { NULL, 0 } };')
    decl.append('typedef struct _sai_status_range_t { const char *prefix; sai_status_t base; } sai_status_range_t;')
    decl.append('/* Per-attribute status ranges, terminated by a NULL prefix. */')
    decl.append('extern const sai_status_range_t sai_metadata_status_ranges[];')

    # attribute-id enums
    for o in d.objtypes:
        if o.name == 'NULL':
            continue
        cname = 'sai_metadata_enum_sai_%s_attr_t' % o.lower
        enum_md(cname, 'sai_%s_attr_t' % o.lower, [(a.full, a.id) for a in o.attrs], [], False,
                objtype='SAI_OBJECT_TYPE_' + o.name, prefix='SAI_%s_ATTR_' % o.name)
        all_enums.append(cname)

    src.append('const sai_enum_metadata_t *const sai_metadata_all_enums[] = {')
    for c in all_enums:
        src.append('    &%s,' % c)
    src.append('    NULL };')
    src.append('const size_t sai_metadata_all_enums_count = %d;' % len(all_enums))
    src.append('')
    decl.append('extern const sai_enum_metadata_t *const sai_metadata_all_enums[];')
    decl.append('extern const size_t sai_metadata_all_enums_count;')

    # API pointers and apis query
    for a in d.apis:
        if a[2] != '-':
            src.append('sai_%s_api_t *sai_metadata_sai_%s_api = NULL;' % (a[2], a[2]))
            decl.append('extern sai_%s_api_t *sai_metadata_sai_%s_api;' % (a[2], a[2]))
    src.append('')
    src.append('int sai_metadata_apis_query(const sai_api_query_fn api_query, sai_apis_t *apis)')
    src.append('{')
    src.append('    int missing = 0;')
    src.append('    if (apis == NULL)')
    src.append('        return -1;')
    src.append('    memset(apis, 0, sizeof(*apis));')
    for a in d.apis:
        if a[2] == '-':
            continue
        src.append('    if (api_query == NULL || api_query(SAI_API_%s, (void **)&apis->%s_api) != SAI_STATUS_SUCCESS'
                   ' || apis->%s_api == NULL) {' % (a[0], a[2], a[2]))
        src.append('        apis->%s_api = NULL;' % a[2])
        src.append('        missing++;')
        src.append('    }')
        src.append('    sai_metadata_sai_%s_api = apis->%s_api;' % (a[2], a[2]))
    src.append('    return missing;')
    src.append('}')
    src.append('')
    src.append('static sai_apis_t sai_metadata_global_apis;')
    src.append('')
    src.append('static const sai_apis_t *global_apis(void)')
    src.append('{')
    for a in d.apis:
        if a[2] != '-':
            src.append('    sai_metadata_global_apis.%s_api = sai_metadata_sai_%s_api;' % (a[2], a[2]))
    src.append('    return &sai_metadata_global_apis;')
    src.append('}')
    src.append('')

    stem = {a[0]: a[2] for a in d.apis}

    # generic functions over an API table
    def gen_generic(kind, sig, call):
        src.append('sai_status_t sai_metadata_generic_%s(const sai_apis_t *apis, %s)' % (kind, sig))
        src.append('{')
        src.append('    if (apis == NULL || meta_key == NULL)')
        src.append('        return SAI_STATUS_INVALID_PARAMETER;')
        src.append('    switch ((int)meta_key->objecttype) {')
        for o in d.objtypes:
            if not o.noun or not o.api:
                continue
            c = call(o)
            if c is None:
                continue
            fn, args = c
            s = stem[o.api]
            src.append('    case SAI_OBJECT_TYPE_%s:' % o.name)
            src.append('        if (apis->%s_api == NULL || apis->%s_api->%s == NULL)' % (s, s, fn))
            src.append('            return SAI_STATUS_NOT_IMPLEMENTED;')
            src.append('        return apis->%s_api->%s(%s);' % (s, fn, args))
        src.append('    default:')
        src.append('        return SAI_STATUS_NOT_IMPLEMENTED;')
        src.append('    }')
        src.append('}')
        src.append('')

    def key_arg(o, ptr=False):
        if o.entry:
            return '&meta_key->objectkey.key.%s' % entry_member_name(o)
        return ('&' if ptr else '') + 'meta_key->objectkey.key.object_id'

    def c_create(o):
        if o.entry:
            return 'create_%s' % o.noun, '%s, attr_count, attr_list' % key_arg(o)
        if o.name == 'SWITCH':
            return 'create_switch', '&meta_key->objectkey.key.object_id, attr_count, attr_list'
        return 'create_%s' % o.noun, '&meta_key->objectkey.key.object_id, switch_id, attr_count, attr_list'

    gen_generic('create', 'sai_object_meta_key_t *meta_key, sai_object_id_t switch_id, uint32_t attr_count, '
                'const sai_attribute_t *attr_list', c_create)
    gen_generic('remove', 'const sai_object_meta_key_t *meta_key',
                lambda o: ('remove_%s' % o.noun, key_arg(o)))
    gen_generic('set', 'const sai_object_meta_key_t *meta_key, const sai_attribute_t *attr',
                lambda o: ('set_%s_attribute' % o.noun, '%s, attr' % key_arg(o)))
    gen_generic('get', 'const sai_object_meta_key_t *meta_key, uint32_t attr_count, sai_attribute_t *attr_list',
                lambda o: ('get_%s_attribute' % o.noun, '%s, attr_count, attr_list' % key_arg(o)))
    gen_generic('get_stats', 'const sai_object_meta_key_t *meta_key, uint32_t number_of_counters, '
                'const sai_stat_id_t *counter_ids, uint64_t *counters',
                lambda o: ('get_%s_stats' % o.noun, '%s, number_of_counters, counter_ids, counters' % key_arg(o))
                if o.stats else None)
    gen_generic('get_stats_ext', 'const sai_object_meta_key_t *meta_key, uint32_t number_of_counters, '
                'const sai_stat_id_t *counter_ids, sai_stats_mode_t mode, uint64_t *counters',
                lambda o: ('get_%s_stats_ext' % o.noun,
                           '%s, number_of_counters, counter_ids, mode, counters' % key_arg(o)) if o.stats else None)
    gen_generic('clear_stats', 'const sai_object_meta_key_t *meta_key, uint32_t number_of_counters, '
                'const sai_stat_id_t *counter_ids',
                lambda o: ('clear_%s_stats' % o.noun, '%s, number_of_counters, counter_ids' % key_arg(o))
                if o.stats else None)

    # per-type generic wrappers over the global tables
    for o in d.objtypes:
        if o.name == 'NULL':
            continue
        n = o.name
        src.append('static sai_status_t generic_create_%s(sai_object_meta_key_t *meta_key, sai_object_id_t switch_id, '
                   'uint32_t attr_count, const sai_attribute_t *attr_list)' % n)
        src.append('{ return sai_metadata_generic_create(global_apis(), meta_key, switch_id, attr_count, attr_list); }')
        src.append('static sai_status_t generic_remove_%s(const sai_object_meta_key_t *meta_key)' % n)
        src.append('{ return sai_metadata_generic_remove(global_apis(), meta_key); }')
        src.append('static sai_status_t generic_set_%s(const sai_object_meta_key_t *meta_key, const sai_attribute_t *attr)' % n)
        src.append('{ return sai_metadata_generic_set(global_apis(), meta_key, attr); }')
        src.append('static sai_status_t generic_get_%s(const sai_object_meta_key_t *meta_key, uint32_t attr_count, '
                   'sai_attribute_t *attr_list)' % n)
        src.append('{ return sai_metadata_generic_get(global_apis(), meta_key, attr_count, attr_list); }')
    src.append('')

    # attribute metadata
    def objlist_c(name, objs):
        if not objs:
            return 'NULL', 0
        src.append('static const sai_object_type_t %s[] = { %s };'
                   % (name, ', '.join('SAI_OBJECT_TYPE_' + t for t in objs)))
        return name, len(objs)

    rev = {o.name: [] for o in d.objtypes}
    for o in d.objtypes:
        if o.name == 'NULL':
            continue
        for a in o.attrs:
            md = 'sai_metadata_attr_' + a.full
            ao, aol = objlist_c(md + '_allowed', a.objs)
            dvt = 'SAI_DEFAULT_VALUE_TYPE_NONE'
            dv = 'NULL'
            dvo = 'SAI_OBJECT_TYPE_NULL'
            dva = '0'
            spec = a.opts.get('def')
            if spec is not None:
                if spec == 'empty':
                    if a.vt not in LIST_TYPES:
                        raise DefError('%s: empty-list default on a non-list' % a.where)
                    dvt = 'SAI_DEFAULT_VALUE_TYPE_EMPTY_LIST'
                elif spec == 'vendor':
                    dvt = 'SAI_DEFAULT_VALUE_TYPE_VENDOR_SPECIFIC'
                elif spec == 'internal':
                    dvt = 'SAI_DEFAULT_VALUE_TYPE_SWITCH_INTERNAL'
                elif spec.startswith('attr:'):
                    t, an = spec[5:].split('.')
                    if t not in d.by_name or ('SAI_%s_ATTR_%s' % (t, an)) not in d.by_name[t].attrs_by_name:
                        raise DefError('%s: default refers to unknown %s' % (a.where, spec))
                    dvt = 'SAI_DEFAULT_VALUE_TYPE_ATTR_VALUE'
                    dvo = 'SAI_OBJECT_TYPE_' + t
                    dva = 'SAI_%s_ATTR_%s' % (t, an)
                else:
                    dvt = 'SAI_DEFAULT_VALUE_TYPE_CONST'
                    src.append('static const sai_attribute_value_t %s_default = %s;'
                               % (md, c_const(d, a.vt, a.member, a.enum, spec, a.where)))
                    dv = '&%s_default' % md
            conds = 'NULL'
            if a.cond:
                names = []
                for i, (target, val) in enumerate(a.cond):
                    cn = '%s_cond_%d' % (md, i)
                    src.append('static const sai_attr_condition_t %s = { .attrid = %s, .condition = %s };'
                               % (cn, target.full, c_const(d, target.vt, target.member, target.enum, val, a.where)))
                    names.append('&' + cn)
                src.append('static const sai_attr_condition_t *const %s_conds[] = { %s, NULL };' % (md, ', '.join(names)))
                conds = '%s_conds' % md
            enum_ref = '&sai_metadata_enum_%s' % a.enum if a.enum else 'NULL'
            flags = ' | '.join(FLAGS[f] for f in a.flags)
            custom = 'custom' in a.opts
            is_ext = a.id >= 0x20000000
            src.append('const sai_attr_metadata_t %s = {' % md)
            src.append('    .objecttype = SAI_OBJECT_TYPE_%s, .attrid = %s, .attridname = "%s", .brief = NULL,'
                       % (o.name, a.full, a.full))
            src.append('    .attrvaluetype = SAI_ATTR_VALUE_TYPE_%s, .flags = (sai_attr_flags_t)(%s),' % (a.vt, flags))
            src.append('    .allowedobjecttypes = %s, .allowedobjecttypeslength = %d,' % (ao, aol))
            src.append('    .allowrepetitiononlist = false, .allowmixedobjecttypes = false, .allowemptylist = %s,'
                       % ('true' if a.vt in LIST_TYPES else 'false'))
            src.append('    .allownullobjectid = %s, .isoidattribute = %s,'
                       % ('true' if 'null' in a.opts else 'false', 'true' if a.vt in OID_TYPES else 'false'))
            src.append('    .defaultvaluetype = %s, .defaultvalue = %s, .defaultvalueobjecttype = %s, '
                       '.defaultvalueattrid = %s, .storedefaultvalue = %s,'
                       % (dvt, dv, dvo, dva, 'true' if dvt == 'SAI_DEFAULT_VALUE_TYPE_VENDOR_SPECIFIC' else 'false'))
            src.append('    .isenum = %s, .isenumlist = %s, .enummetadata = %s,'
                       % ('true' if a.enum and not a.isenumlist else 'false', 'true' if a.isenumlist else 'false',
                          enum_ref))
            src.append('    .conditiontype = %s, .conditions = %s, .conditionslength = %d, .isconditional = %s,'
                       % ('SAI_ATTR_CONDITION_TYPE_OR' if a.cond else 'SAI_ATTR_CONDITION_TYPE_NONE', conds,
                          len(a.cond), 'true' if a.cond else 'false'))
            src.append('    .isvlan = %s, .isaclfield = %s, .isaclaction = %s, .isaclmask = false,'
                       % ('true' if 'vlan' in a.opts else 'false', 'true' if a.vt.startswith('ACL_FIELD') else 'false',
                          'true' if a.vt.startswith('ACL_ACTION') else 'false'))
            src.append('    .ismandatoryoncreate = %s, .iscreateonly = %s, .iscreateandset = %s, .isreadonly = %s, '
                       '.iskey = %s,' % tuple('true' if f in a.flags else 'false' for f in ('MOC', 'CO', 'CAS', 'RO', 'KEY')))
            src.append('    .isprimitive = %s, .notificationtype = %s, .iscallback = %s, .iscustom = %s,'
                       % ('false' if a.vt in LIST_TYPES else 'true', a.opts.get('notify', '-1'),
                          'true' if 'notify' in a.opts else 'false', 'true' if custom else 'false'))
            src.append('    .isextensionattr = %s, .apiversion = %s, .nextrelease = %s };'
                       % ('true' if is_ext else 'false', a.opts.get('ver', '10000'),
                          'true' if 'next' in a.opts else 'false'))
            decl.append('extern const sai_attr_metadata_t %s;' % md)
            for t in a.objs:
                rev[t].append((o, a, None))
        src.append('')

    # struct members with OID accessors
    for o in d.objtypes:
        if not o.entry:
            continue
        em = entry_member_name(o)
        for m in o.members:
            mn = 'sai_metadata_struct_member_sai_%s_t_%s' % (em, m['name'])
            get = set_ = 'NULL'
            if m['vt'] == 'OBJECT_ID':
                src.append('static sai_object_id_t %s_getoid(const sai_object_meta_key_t *k)' % mn)
                src.append('{ return k->objectkey.key.%s.%s; }' % (em, m['name']))
                src.append('static void %s_setoid(sai_object_meta_key_t *k, sai_object_id_t oid)' % mn)
                src.append('{ k->objectkey.key.%s.%s = oid; }' % (em, m['name']))
                get, set_ = mn + '_getoid', mn + '_setoid'
            ao, aol = objlist_c(mn + '_allowed', m['obj'])
            src.append('const sai_struct_member_info_t %s = { .membervaluetype = SAI_ATTR_VALUE_TYPE_%s, '
                       '.membername = "%s", .isvlan = false, .allowedobjecttypes = %s, .allowedobjecttypeslength = %d, '
                       '.isenum = %s, .enummetadata = %s, .getoid = %s, .setoid = %s, .offset = offsetof(%s, %s), '
                       '.size = sizeof(((%s *)0)->%s) };'
                       % (mn, m['vt'], m['name'], ao, aol, 'true' if m['enum'] else 'false',
                          '&sai_metadata_enum_' + m['enum'] if m['enum'] else 'NULL', get, set_, o.entry, m['name'],
                          o.entry, m['name']))
            decl.append('extern const sai_struct_member_info_t %s;' % mn)
            m['cname'] = mn
            for t in m['obj']:
                rev[t].append((o, None, m))
    src.append('')

    # object type infos
    infos = {}
    for o in d.objtypes:
        if o.name == 'NULL':
            continue
        n = o.name
        src.append('static const sai_attr_metadata_t *const sai_metadata_object_type_sai_%s_attr_list[] = {' % o.lower)
        for a in o.attrs:
            src.append('    &sai_metadata_attr_%s,' % a.full)
        src.append('    NULL };')
        members = 'NULL'
        if o.entry:
            src.append('static const sai_struct_member_info_t *const sai_metadata_struct_members_%s[] = { %s, NULL };'
                       % (o.lower, ', '.join('&' + m['cname'] for m in o.members)))
            members = 'sai_metadata_struct_members_%s' % o.lower
        rlist = rev[n]
        for i, (ro, ra, rm) in enumerate(rlist):
            src.append('static const sai_rev_graph_member_t sai_metadata_rev_graph_%s_%d = { .objecttype = '
                       'SAI_OBJECT_TYPE_%s, .depobjecttype = SAI_OBJECT_TYPE_%s, .attrmetadata = %s, .structmember = %s };'
                       % (o.lower, i, n, ro.name, '&sai_metadata_attr_' + ra.full if ra else 'NULL',
                          '&' + rm['cname'] if rm else 'NULL'))
        src.append('static const sai_rev_graph_member_t *const sai_metadata_rev_graph_%s[] = { %s%sNULL };'
                   % (o.lower, ', '.join('&sai_metadata_rev_graph_%s_%d' % (o.lower, i) for i in range(len(rlist))),
                      ', ' if rlist else ''))
        corei = [a.id for a in o.attrs if a.id < 0x10000000]
        cname = 'sai_metadata_object_type_info_SAI_OBJECT_TYPE_' + n
        src.append('const sai_object_type_info_t %s = {' % cname)
        src.append('    .objecttype = SAI_OBJECT_TYPE_%s, .objecttypename = "SAI_OBJECT_TYPE_%s",' % (n, n))
        src.append('    .attridstart = 0, .attridend = %d, .enummetadata = &sai_metadata_enum_sai_%s_attr_t,'
                   % (max(corei) + 1 if corei else 0, o.lower))
        src.append('    .attrmetadata = sai_metadata_object_type_sai_%s_attr_list, .attrmetadatalength = %d,'
                   % (o.lower, len(o.attrs)))
        src.append('    .isnonobjectid = %s, .isobjectid = %s,' % (('true', 'false') if o.entry else ('false', 'true')))
        src.append('    .structmembers = %s, .structmemberscount = %d,' % (members, len(o.members)))
        src.append('    .revgraphmembers = sai_metadata_rev_graph_%s, .revgraphmemberscount = %d,' % (o.lower, len(rlist)))
        src.append('    .create = generic_create_%s, .remove = generic_remove_%s, .set = generic_set_%s, .get = generic_get_%s,'
                   % (n, n, n, n))
        src.append('    .statenum = %s, .isextensionobject = %s };'
                   % ('&sai_metadata_enum_' + o.stats if o.stats else 'NULL', 'true' if o.ext else 'false'))
        src.append('')
        decl.append('extern const sai_object_type_info_t %s;' % cname)
        infos[o.value] = cname

    src.append('const sai_object_type_info_t *const sai_metadata_all_object_type_infos[] = {')
    for v in range(core_max):
        src.append('    %s,' % ('&' + infos[v] if v in infos else 'NULL'))
    src.append('    NULL };')
    ext = sorted(v for v in infos if v >= 0x20000000)
    ext_count = (ext[-1] - 0x20000000 + 1) if ext else 0
    src.append('const sai_object_type_info_t *const sai_metadata_all_extension_object_type_infos[] = {')
    for v in range(0x20000000, 0x20000000 + ext_count):
        src.append('    %s,' % ('&' + infos[v] if v in infos else 'NULL'))
    src.append('    NULL };')
    src.append('const size_t sai_metadata_all_extension_object_type_infos_count = %d;' % ext_count)
    decl.append('/* Indexed by object type below SAI_OBJECT_TYPE_MAX; NULL where a type has no info. */')
    decl.append('extern const sai_object_type_info_t *const sai_metadata_all_object_type_infos[];')
    decl.append('/* Indexed by object type less SAI_OBJECT_TYPE_EXTENSIONS_RANGE_START. */')
    decl.append('extern const sai_object_type_info_t *const sai_metadata_all_extension_object_type_infos[];')
    decl.append('extern const size_t sai_metadata_all_extension_object_type_infos_count;')
    decl.append('')
    decl.append('/* X-macro lists: X(short name, OBJECT_TYPE suffix or C type, C type). */')
    decl.append('#define SAI_METADATA_ENTRY_TYPES(X) \\')
    for o in d.objtypes:
        if o.entry:
            decl.append('    X(%s, %s, %s) \\' % (entry_member_name(o), o.name, o.entry))
    decl.append('')
    decl.append('#define SAI_METADATA_STATS_ENUMS(X) \\')
    for e in d.enum_order:
        if e.stats:
            decl.append('    X(%s, %s) \\' % (e.name[4:-2], e.name))
    decl.append('')
    decl.append('#define SAI_METADATA_ATTR_ENUMS(X) \\')
    for o in d.objtypes:
        if o.name != 'NULL':
            decl.append('    X(%s, sai_%s_attr_t) \\' % (o.lower, o.lower))
    decl.append('')
    decl.append('int sai_metadata_apis_query(const sai_api_query_fn api_query, sai_apis_t *apis);')
    for kind, sig in (('create', 'sai_object_meta_key_t *meta_key, sai_object_id_t switch_id, uint32_t attr_count, const sai_attribute_t *attr_list'),
                      ('remove', 'const sai_object_meta_key_t *meta_key'),
                      ('set', 'const sai_object_meta_key_t *meta_key, const sai_attribute_t *attr'),
                      ('get', 'const sai_object_meta_key_t *meta_key, uint32_t attr_count, sai_attribute_t *attr_list'),
                      ('get_stats', 'const sai_object_meta_key_t *meta_key, uint32_t number_of_counters, const sai_stat_id_t *counter_ids, uint64_t *counters'),
                      ('get_stats_ext', 'const sai_object_meta_key_t *meta_key, uint32_t number_of_counters, const sai_stat_id_t *counter_ids, sai_stats_mode_t mode, uint64_t *counters'),
                      ('clear_stats', 'const sai_object_meta_key_t *meta_key, uint32_t number_of_counters, const sai_stat_id_t *counter_ids')):
        decl.append('sai_status_t sai_metadata_generic_%s(const sai_apis_t *apis, %s);' % (kind, sig))

    write(os.path.join(meta_inc, 'saimetadatatables.h'),
          hdr('saimetadatatables.h', decl, ['saimetadatatypes.h']))
    write(os.path.join(meta_src, 'saimetadatatables.c'), '\n'.join(src) + '\n')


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
