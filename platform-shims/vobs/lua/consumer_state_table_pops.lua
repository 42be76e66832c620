-- ConsumerStateTable pops: up to ARGV[1] entries; a deleted key gives
-- (key, "DEL"), staged fields give (key, "SET", fields) merged into the
-- table.
-- KEYS[1] key set, KEYS[2] del set; ARGV[2] the staging prefix, ARGV[3] the
-- table's key prefix.
-- Answers {entries, keys left}; an entry is {key, op, field/value list}.
local n = tonumber(ARGV[1])
local rets = {}
while #rets < n do
  local key = redis.call('SRANDMEMBER', KEYS[1])
  if not key then break end
  if redis.call('SREM', KEYS[2], key) == 1 then
    redis.call('DEL', ARGV[3] .. key)
    table.insert(rets, {key, 'DEL', {}})
  end
  local st = ARGV[2] .. key
  local fv = redis.call('HGETALL', st)
  if #fv > 0 then
    -- A key deleted and set again gives two entries; a full batch leaves
    -- the second, still staged, for the next pop.
    if #rets >= n then break end
    redis.call('HSET', ARGV[3] .. key, unpack(fv))
    redis.call('DEL', st)
    table.insert(rets, {key, 'SET', fv})
  end
  redis.call('SREM', KEYS[1], key)
end
return {rets, redis.call('SCARD', KEYS[1])}
