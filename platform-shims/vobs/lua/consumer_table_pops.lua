-- ConsumerTable pops: take up to ARGV[1] entries, oldest first, and apply
-- "SET" and "DEL" to the table when ARGV[2] is "1".
-- KEYS[1] the queue; ARGV[3] the table's key prefix.
-- Answers {entries, entries left}; an entry is {key, op, JSON fields}.
local rets = {}
local n = tonumber(ARGV[1])
for i = 1, n do
  local key = redis.call('RPOP', KEYS[1])
  if not key then break end
  local fvs = redis.call('RPOP', KEYS[1])
  local op = redis.call('RPOP', KEYS[1])
  table.insert(rets, {key, op, fvs})
  if ARGV[2] == '1' then
    if op == 'SET' then
      local t = cjson.decode(fvs)
      if #t > 0 then redis.call('HSET', ARGV[3] .. key, unpack(t)) end
    elseif op == 'DEL' then
      redis.call('DEL', ARGV[3] .. key)
    end
  end
end
return {rets, redis.call('LLEN', KEYS[1])}
