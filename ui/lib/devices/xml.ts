// The XML readers and the escaping that the UPnP layer shares. Device input is outside input: an answer
// over a size bound is refused, and entities that a document declares for itself are bounded in number and
// in the text they add. The five predefined references are only counted against the size bound: they cannot
// grow a text, and one page of a ContentDirectory listing carries thousands of them.
import { XMLParser, type ProcessEntitiesOptions } from 'fast-xml-parser';

export const MAX_XML_CHARS = 8 * 1024 * 1024;
export const MAX_ENTITY_EXPANSIONS = 5000;
export const MAX_EXPANDED_CHARS = 500000;

export function assertXmlSize(text: string, what: string): void {
	if (text.length > MAX_XML_CHARS) {
		throw new Error(`${what} too large: ${text.length} characters (limit ${MAX_XML_CHARS})`);
	}
}

// The parser's typings lag behind it: its entity decoder reads `appliesTo`, and "external" means the
// entities the document declares.
const entityLimits = {
	enabled: true,
	maxTotalExpansions: MAX_ENTITY_EXPANSIONS,
	maxExpandedLength: MAX_EXPANDED_CHARS,
	appliesTo: 'external'
} as ProcessEntitiesOptions;

/**
 * Nested records of a document: attributes under "@_" + name, an element's text beside attributes under
 * "#text", values trimmed and kept as text (readers convert what they know to be numbers).
 */
export function parseXmlObject(text: string, what: string): Record<string, unknown> {
	assertXmlSize(text, what);
	const parser = new XMLParser({
		ignoreAttributes: false,
		attributeNamePrefix: '@_',
		textNodeName: '#text',
		allowBooleanAttributes: true,
		trimValues: true,
		parseTagValue: false,
		parseAttributeValue: false,
		processEntities: entityLimits
	});
	return parser.parse(text) as Record<string, unknown>;
}

/** A DOM of the text; a text that is not XML fails with the parser's own report. */
export function parseXmlDocument(text: string, what: string): Document {
	assertXmlSize(text, what);
	const document = new DOMParser().parseFromString(text, 'text/xml');
	const error = document.getElementsByTagName('parsererror')[0];
	if (error) throw new Error(`${what} is not XML: ${error.textContent?.trim() ?? ''}`);
	return document;
}

const escapes: Record<string, string> = {
	'&': '&amp;',
	'<': '&lt;',
	'>': '&gt;',
	"'": '&apos;',
	'"': '&quot;'
};

export function escapeXml(text: string): string {
	return text.replace(/[&<>'"]/g, (ch) => escapes[ch]);
}

/** An own entry of a record keyed by device-given names, so no name can reach the record's prototype. */
export function setEntry<V>(record: Record<string, V>, key: string, value: V): void {
	Object.defineProperty(record, key, { value, enumerable: true, writable: true, configurable: true });
}

export function getEntry<V>(record: Record<string, V> | undefined, key: string): V | undefined {
	return record && Object.hasOwn(record, key) ? record[key] : undefined;
}

/** The record at the end of a path of element names, or an empty record where a step is missing. */
export function dig(value: unknown, path: string[]): Record<string, unknown> {
	let current = value;
	for (const name of path) {
		const next = isRecord(current) ? getEntry(current, name) : undefined;
		current = Array.isArray(next) ? next[0] : next;
	}
	return isRecord(current) ? current : {};
}

export function isRecord(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The text of a parsed element: its value, or "#text" when it has attributes; "" when it has none. */
export function elementText(value: unknown): string {
	const element = Array.isArray(value) ? value[0] : value;
	if (element === undefined || element === null) return '';
	if (isRecord(element)) return element['#text'] === undefined ? '' : String(element['#text']);
	return String(element);
}
