// The nesting bound of outside JSON: what the engine's parser makes below it, refusal past it, and the
// brackets inside texts that do not count.
import { describe, expect, it } from 'vitest';
import { JSON_DEPTH_LIMIT, parseOutsideJson } from './outside-json';

const nested = (depth: number, inner = '0') => '['.repeat(depth) + inner + ']'.repeat(depth);
const nestedObjects = (depth: number) => '{"a":'.repeat(depth) + '0' + '}'.repeat(depth);
const refusal = 'Failed to parse JSON: the value nests deeper than 64 levels';

describe('parseOutsideJson', () => {
	it.each([
		'null',
		'-1.5e3',
		'"t\\u00e9"',
		'{"z":1,"a":[1,{"b":null}]}',
		JSON.stringify({ text: '[[[[{{{{'.repeat(20), quoted: '"]]}}\\"[[' }),
		nested(JSON_DEPTH_LIMIT),
		nestedObjects(JSON_DEPTH_LIMIT)
	])('reads %s as the engine does', (text) => {
		expect(parseOutsideJson(text)).toEqual(JSON.parse(text));
	});

	it.each([
		['arrays', nested(JSON_DEPTH_LIMIT + 1)],
		['objects', nestedObjects(JSON_DEPTH_LIMIT + 1)],
		['200,000 levels', nested(200000)],
		['a deep value beside a text of brackets', `["]]]]", ${nested(JSON_DEPTH_LIMIT)}]`]
	])('refuses nesting past the bound: %s', (_, text) => {
		expect(() => parseOutsideJson(text)).toThrow(new SyntaxError(refusal));
	});

	it.each(['', '{', '[1,]', '"open'])('refuses malformed text %j as the engine does', (text) => {
		expect(() => parseOutsideJson(text)).toThrow(SyntaxError);
	});
});
