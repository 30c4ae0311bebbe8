// Runs before each test file: the first computed style of a jsdom process parses jsdom's own default
// stylesheet and compiles its selectors, which took a component test's first role query, and with it
// that test, past its time limit on a loaded machine. Done here, no test's clock runs while it happens.
// Files that run in plain Node have no styles to compute.
if (typeof document !== 'undefined') getComputedStyle(document.documentElement);
