-- ProducerStateTable set: stage the fields and mark the key changed.
-- KEYS[1] channel, KEYS[2] key set, KEYS[3] the key's staging hash.
-- ARGV[1] key, then field, value, field, value, ...
redis.call('SADD', KEYS[2], ARGV[1])
for i = 2, #ARGV, 2 do redis.call('HSET', KEYS[3], ARGV[i], ARGV[i + 1]) end
redis.call('PUBLISH', KEYS[1], 'G')
return 0
