-- ProducerTable set and del: queue one entry and wake the consumers.
-- KEYS[1] the table's key/value/op queue, KEYS[2] its channel.
-- ARGV[1] key, ARGV[2] JSON field/value list, ARGV[3] operation.
redis.call('LPUSH', KEYS[1], ARGV[1], ARGV[2], ARGV[3])
redis.call('PUBLISH', KEYS[2], 'G')
return 0
