// DIDL-Lite metadata: the item text sent to a renderer with each track, the reader of a renderer's current
// item, and the reader of ContentDirectory listings. Ids, titles and names stay the text the device sent;
// only the measures (sizes, rates, counts) are read as numbers.
import { services } from '$lib/platform/settings';
import { asArray } from '$lib/utils/values';
import { elementText, escapeXml, isRecord, parseXmlObject } from './xml';

export const MUSIC_TRACK_CLASS = 'object.item.audioItem.musicTrack';
export const MUSIC_ALBUM_CLASS = 'object.container.album.musicAlbum';

export const DIDL_PLAY_INFO_ID = 'halvix_play_info';

const DIDL_NAMESPACE = 'urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/';
const DC_NAMESPACE = 'http://purl.org/dc/elements/1.1/';
const UPNP_NAMESPACE = 'urn:schemas-upnp-org:metadata-1-0/upnp/';

export interface DidlTrack {
	title?: string;
	artist?: string;
	album?: string;
	albumArtURI?: string;
	genre?: string;
	creator?: string;
	subtitlesUrl?: string;
	bitRate?: number | string;
	sampleRate?: number | string;
	container?: string;
	codec?: string;
}

export interface DidlOptions {
	contentType: string;
	dlnaFeatures?: string;
	parentID?: string;
	itemId?: string;
	player?: string;
	playlist?: string;
	device?: string;
}

type Attributes = [name: string, value: unknown][];

const present = (value: unknown) => value !== undefined && value !== null && value !== '';

function element(depth: number, name: string, attributes: Attributes, content?: string | string[]): string {
	const indent = '  '.repeat(depth);
	const attrs = attributes
		.filter(([, value]) => present(value))
		.map(([key, value]) => ` ${key}="${escapeXml(String(value))}"`)
		.join('');
	if (Array.isArray(content)) return `${indent}<${name}${attrs}>\n${content.join('')}${indent}</${name}>\n`;
	if (!present(content)) return `${indent}<${name}${attrs}/>\n`;
	return `${indent}<${name}${attrs}>${escapeXml(String(content))}</${name}>\n`;
}

export function buildDidlItem(href: string, track: DidlTrack, options: DidlOptions): string {
	if (!href) throw new Error('Missing track href.');
	if (!options?.contentType) throw new Error('Missing track contentType.');
	const { contentType, dlnaFeatures = '*', parentID = '-1', itemId = '0' } = options;
	const { player = 'Unknown Player', playlist = '', device = '' } = options;
	const text = (name: string, value: unknown) =>
		present(value) ? [element(2, name, [], String(value))] : [];
	const captions = present(track.subtitlesUrl)
		? ['sec:CaptionInfo', 'sec:CaptionInfoEx'].map((name) =>
				element(2, name, [['sec:type', 'srt']], track.subtitlesUrl)
			)
		: [];
	const children = [
		element(2, 'upnp:class', [], MUSIC_TRACK_CLASS),
		element(
			2,
			'res',
			[
				['protocolInfo', `http-get:*:${contentType}:${dlnaFeatures}`],
				['bitRate', track.bitRate],
				['sampleRate', track.sampleRate],
				['container', track.container],
				['codec', track.codec]
			],
			href
		),
		...text('upnp:artist', track.artist),
		...text('upnp:album', track.album),
		...text('dc:title', track.title),
		...text('upnp:albumArtURI', track.albumArtURI),
		...text('upnp:genre', track.genre),
		...text('dc:creator', track.creator),
		...captions,
		element(
			2,
			'desc',
			[
				['id', DIDL_PLAY_INFO_ID],
				['nameSpace', services.didlVendorNamespace]
			],
			[
				element(3, 'vendor:player', [], player),
				element(3, 'vendor:playlist_name', [], playlist),
				element(3, 'vendor:device', [], device)
			]
		)
	];
	const item = element(
		1,
		'item',
		[
			['id', itemId],
			['parentID', parentID],
			['restricted', 'false']
		],
		children
	);
	return element(
		0,
		'DIDL-Lite',
		[
			['xmlns', DIDL_NAMESPACE],
			['xmlns:dc', DC_NAMESPACE],
			['xmlns:upnp', UPNP_NAMESPACE]
		],
		[item]
	);
}

/**
 * A number when the text reads as one (decimal, "0x" hexadecimal, exponent form, leading zeros) and keeps
 * all its digits as one; the text otherwise.
 */
export function readNumber(text: string): number | string {
	const trimmed = text.trim();
	if (/^[-+]?0x[0-9a-f]+$/i.test(trimmed)) {
		const value = Number.parseInt(trimmed, 16);
		return Number.isSafeInteger(value) ? value : text;
	}
	if (!/^[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/i.test(trimmed)) return text;
	const value = Number(trimmed);
	if (!Number.isFinite(value)) return text;
	if (/^[-+]?\d+$/.test(trimmed) && !Number.isSafeInteger(value)) return text;
	return value;
}

type DidlRecord = Record<string, unknown>;

/** A res element: its attributes as numbers where they read so, its text (the media URL) as text. */
function readRes(res: unknown): unknown {
	if (!isRecord(res)) return res === undefined ? undefined : elementText(res);
	return Object.fromEntries(
		Object.entries(res).map(([key, value]) => [
			key,
			key.startsWith('@_') && typeof value === 'string' ? readNumber(value) : value
		])
	);
}

function didlRoot(text: string): DidlRecord {
	const root = parseXmlObject(text, 'DIDL-Lite')['DIDL-Lite'];
	if (root === undefined) throw new Error('Not a DIDL-Lite document');
	// An empty listing reads as an element without content.
	return isRecord(root) ? root : {};
}

const objects = (root: DidlRecord, name: string): DidlRecord[] =>
	root[name] === undefined ? [] : asArray(root[name]).filter(isRecord);

const attribute = (object: DidlRecord, name: string) => elementText(object[`@_${name}`]);

function baseFields(object: DidlRecord) {
	return {
		id: attribute(object, 'id'),
		parentID: attribute(object, 'parentID'),
		title: elementText(object['dc:title']),
		class: elementText(object['upnp:class'])
	};
}

function requireRes(item: DidlRecord): unknown {
	if (item.res === undefined) throw new Error('DIDL-Lite item without a res element');
	return item.res;
}

export interface DidlFolder {
	id: string;
	parentID: string;
	title: string;
	class: string;
}

export interface DidlItem extends DidlFolder {
	artist: string;
	album: string;
	res: unknown;
}

export interface BrowseResult {
	folders: DidlFolder[];
	items: DidlItem[];
}

export function parseBrowseResult(outputs: { Result?: unknown }): BrowseResult {
	const result = Array.isArray(outputs.Result) ? outputs.Result[0] : outputs.Result;
	const root = didlRoot(typeof result === 'string' ? result : '');
	return {
		folders: objects(root, 'container').map(baseFields),
		items: objects(root, 'item').map((item) => {
			const res = requireRes(item);
			return {
				...baseFields(item),
				artist: elementText(item['upnp:artist']),
				album: elementText(item['upnp:album']),
				res: Array.isArray(res) ? res.map(readRes) : readRes(res)
			};
		})
	};
}

export interface DidlItemRecord {
	id: string;
	parentID: string;
	title: string;
	class: string;
	type: string;
	artist: string;
	album: string;
	codec: string;
	container: string;
	bitRate: number | string;
	sampleRate: number | string;
	originalTrackNumber: number | string;
	href: string;
	player?: string;
	playlist?: string;
	device?: string;
}

export function parseDidlItem(text: string): DidlItemRecord {
	const [item] = objects(didlRoot(text), 'item');
	if (!item) throw new Error('DIDL-Lite document without an item');
	const res = requireRes(item);
	const first = Array.isArray(res) ? res[0] : res;
	const resAttribute = (name: string) => (isRecord(first) ? elementText(first[`@_${name}`]) : '');
	const fields = baseFields(item);
	const record: DidlItemRecord = {
		...fields,
		type: fields.class,
		artist: elementText(item['upnp:artist']),
		album: elementText(item['upnp:album']),
		codec: resAttribute('codec'),
		container: resAttribute('container'),
		bitRate: readNumber(resAttribute('bitRate')),
		sampleRate: readNumber(resAttribute('sampleRate')),
		originalTrackNumber: readNumber(elementText(item['upnp:originalTrackNumber'])),
		href: elementText(first)
	};
	const desc = Array.isArray(item.desc) ? item.desc[0] : item.desc;
	if (isRecord(desc)) {
		record.player = elementText(desc['vendor:player']);
		record.playlist = elementText(desc['vendor:playlist_name']);
		record.device = elementText(desc['vendor:device']);
	}
	return record;
}

export const DidlBuilder = Object.freeze({ buildDidlItem, parseDidlItem, parseBrowseResult });
