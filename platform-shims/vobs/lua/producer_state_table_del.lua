-- ProducerStateTable del: mark the key changed and deleted, drop its
-- staged fields.
-- KEYS[1] channel, KEYS[2] key set, KEYS[3] staging hash, KEYS[4] del set.
-- ARGV[1] key.
redis.call('SADD', KEYS[2], ARGV[1])
redis.call('SADD', KEYS[4], ARGV[1])
redis.call('DEL', KEYS[3])
redis.call('PUBLISH', KEYS[1], 'G')
return 0
