# Rule options, content pattern text, Boyer-Moore tables and search.
tarnwick_test(rule_options_test SOURCES RuleOptionsTest.cpp RateLimitOptionsTest.cpp LIBS tarnwick_rules)
tarnwick_test(content_pattern_test SOURCES ContentPatternTest.cpp LIBS tarnwick_rules)
tarnwick_test(boyer_moore_test SOURCES BoyerMooreTest.cpp LIBS tarnwick_rules)
