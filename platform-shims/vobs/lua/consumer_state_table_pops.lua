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
  local st = ARGV[2] .. key
  local deleted = redis.call('SISMEMBER', KEYS[2], key) == 1
  local fv = redis.call('HGETALL', st)
  local count = (deleted and 1 or 0) + (#fv > 0 and 1 or 0)
  -- A key gives up to two entries (DEL, then SET): one that would overflow
  -- the batch waits for the next pop.
  if #rets > 0 and #rets + count > n then break end
  redis.call('SREM', KEYS[1], key)
  if deleted then
    redis.call('SREM', KEYS[2], key)
    redis.call('DEL', ARGV[3] .. key)
    table.insert(rets, {key, 'DEL', {}})
  end
  if #fv > 0 then
    redis.call('HSET', ARGV[3] .. key, unpack(fv))
    redis.call('DEL', st)
    table.insert(rets, {key, 'SET', fv})
  end
end
return {rets, redis.call('SCARD', KEYS[1])}
