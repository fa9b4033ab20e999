# Rule store: loading (files, lines, fields), rule headers, rule sets.
tarnwick_test(rule_loading_test SOURCES RuleLoadingTest.cpp LIBS tarnwick_rules)
tarnwick_test(rule_header_test SOURCES RuleHeaderTest.cpp LIBS tarnwick_rules)
tarnwick_test(rule_sets_test SOURCES RuleSetsTest.cpp LIBS tarnwick_rules)
tarnwick_test(rule_set_index_test SOURCES RuleSetIndexTest.cpp LIBS tarnwick_rules)
