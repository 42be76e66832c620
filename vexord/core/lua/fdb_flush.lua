-- Removes flushed FDB entries from the stored ASIC state.
--
-- KEYS[1]  key pattern: "ASIC_STATE:SAI_OBJECT_TYPE_FDB_ENTRY:*", optionally
--          followed by a serialised bridge or VLAN ID and "*"
-- KEYS[2]  serialised bridge port ID, or "" for every port
-- KEYS[3]  FDB entry type to remove: "0" dynamic, "1" static
--
-- The glob alone would also match an ID that merely starts with the given
-- one, so the entry's own "bv_id" member is compared exactly.

local pattern = KEYS[1]
local port = KEYS[2]
local types = { ["0"] = "SAI_FDB_ENTRY_TYPE_DYNAMIC", ["1"] = "SAI_FDB_ENTRY_TYPE_STATIC" }
local wanted = types[KEYS[3]]
if wanted == nil then
    return redis.error_reply("unknown fdb entry type: " .. tostring(KEYS[3]))
end

local bvid = string.match(pattern, "SAI_OBJECT_TYPE_FDB_ENTRY:%*(.+)%*$")
local bvidMember = nil
if bvid ~= nil then
    bvidMember = '"bv_id":"' .. bvid .. '"'
end

local removed = 0
for _, key in ipairs(redis.call("KEYS", pattern)) do
    local match = true
    if bvidMember ~= nil and string.find(key, bvidMember, 1, true) == nil then
        match = false
    end
    if match and redis.call("HGET", key, "SAI_FDB_ENTRY_ATTR_TYPE") ~= wanted then
        match = false
    end
    if match and port ~= "" and redis.call("HGET", key, "SAI_FDB_ENTRY_ATTR_BRIDGE_PORT_ID") ~= port then
        match = false
    end
    if match then
        redis.call("DEL", key)
        removed = removed + 1
    end
end
return removed
