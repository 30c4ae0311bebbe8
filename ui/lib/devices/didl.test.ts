// DIDL-Lite: the item text written for renderers, the two readers with their value types, and the DLNA
// protocol-info texts.
import { describe, expect, it } from 'vitest';
import { services } from '$lib/platform/settings';
import { buildDidlItem, parseBrowseResult, parseDidlItem } from './didl';
import {
	defaultFlags,
	getDlnaSeekModeFeature,
	getDlnaTranscodeFeature,
	toDlnaFlagString
} from './dlna-protocol';

const didl = (body: string) =>
	`<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">${body}</DIDL-Lite>`;

describe('buildDidlItem', () => {
	it('writes only class, res and desc for a bare track, empty vendor fields self-closing', () => {
		expect(
			buildDidlItem('http://h/a&b.flac', {}, { contentType: 'audio/flac', dlnaFeatures: 'DLNA.ORG_OP=01' })
		).toBe(
			'<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">\n' +
				'  <item id="0" parentID="-1" restricted="false">\n' +
				'    <upnp:class>object.item.audioItem.musicTrack</upnp:class>\n' +
				'    <res protocolInfo="http-get:*:audio/flac:DLNA.ORG_OP=01">http://h/a&amp;b.flac</res>\n' +
				`    <desc id="halvix_play_info" nameSpace="${services.didlVendorNamespace}">\n` +
				'      <vendor:player>Unknown Player</vendor:player>\n' +
				'      <vendor:playlist_name/>\n' +
				'      <vendor:device/>\n' +
				'    </desc>\n' +
				'  </item>\n' +
				'</DIDL-Lite>\n'
		);
	});

	it('writes the track fields in their order, with captions', () => {
		const text = buildDidlItem(
			'http://h/1.flac',
			{ title: 'T', artist: 'A', album: 'B', bitRate: 900, codec: 'flac', subtitlesUrl: 'http://h/1.srt' },
			{ contentType: 'audio/flac', player: 'Desk', playlist: 'Q', device: 'D', itemId: '5', parentID: '2' }
		);
		const lines = text.split('\n').map((line) => line.trim());
		expect(lines.slice(1, 9)).toEqual([
			'<item id="5" parentID="2" restricted="false">',
			'<upnp:class>object.item.audioItem.musicTrack</upnp:class>',
			'<res protocolInfo="http-get:*:audio/flac:*" bitRate="900" codec="flac">http://h/1.flac</res>',
			'<upnp:artist>A</upnp:artist>',
			'<upnp:album>B</upnp:album>',
			'<dc:title>T</dc:title>',
			'<sec:CaptionInfo sec:type="srt">http://h/1.srt</sec:CaptionInfo>',
			'<sec:CaptionInfoEx sec:type="srt">http://h/1.srt</sec:CaptionInfoEx>'
		]);
		expect(parseDidlItem(text)).toMatchObject({
			title: 'T',
			player: 'Desk',
			playlist: 'Q',
			device: 'D',
			bitRate: 900
		});
	});

	it.each([
		['', { contentType: 'audio/flac' }, 'Missing track href.'],
		['http://h/1.flac', { contentType: '' }, 'Missing track contentType.']
	])('refuses href %j', (href, options, message) => {
		expect(() => buildDidlItem(href, {}, options)).toThrow(message);
	});
});

describe('parseBrowseResult', () => {
	it('gives one folder and no items for a lone container', () => {
		const Result = didl(
			'<container id="64" parentID="0" childCount="1"><dc:title>Album</dc:title><upnp:class>object.container.storageFolder</upnp:class></container>'
		);
		expect(parseBrowseResult({ Result })).toEqual({
			folders: [{ id: '64', parentID: '0', title: 'Album', class: 'object.container.storageFolder' }],
			items: []
		});
	});

	it('keeps ids, titles and names as text and reads the res measures as numbers', () => {
		const item = (id: string, title: string) =>
			`<item id="${id}" parentID="007"><dc:title>${title}</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class>` +
			`<upnp:artist>1990</upnp:artist><upnp:album>Greatest &amp; Best</upnp:album>` +
			`<res size="0482" duration="0:03:25.000" bitrate="0x10" sampleFrequency="4.41e4" nrAudioChannels="2" protocolInfo="http-get:*:audio/x-flac:*">http://h:8200/MediaItems/23.flac</res></item>`;
		const { items } = parseBrowseResult({ Result: [didl(item('007', '1984') + item('2', 'Two'))] });
		expect(items[0]).toEqual({
			id: '007',
			parentID: '007',
			title: '1984',
			class: 'object.item.audioItem.musicTrack',
			artist: '1990',
			album: 'Greatest & Best',
			res: {
				'@_size': 482,
				'@_duration': '0:03:25.000',
				'@_bitrate': 16,
				'@_sampleFrequency': 44100,
				'@_nrAudioChannels': 2,
				'@_protocolInfo': 'http-get:*:audio/x-flac:*',
				'#text': 'http://h:8200/MediaItems/23.flac'
			}
		});
		expect(items).toHaveLength(2);
	});

	it.each([
		['a text without DIDL-Lite', '<other/>', 'Not a DIDL-Lite document'],
		[
			'an item without res',
			didl('<item id="1"><dc:title>x</dc:title></item>'),
			'DIDL-Lite item without a res element'
		]
	])('fails on %s', (_, Result, message) => {
		expect(() => parseBrowseResult({ Result })).toThrow(message);
	});
});

describe('DLNA protocol info', () => {
	it.each([
		[defaultFlags.DLNA_STREAMING_BYTE_BASED_FLAGS, 'DLNA.ORG_FLAGS=21500000000000000000000000000000'],
		[defaultFlags.DLNA_STREAMING_TIME_BASED_FLAGS, 'DLNA.ORG_FLAGS=41500000000000000000000000000000'],
		[defaultFlags.DLNA_ORIGIN_FLAGS, 'DLNA.ORG_FLAGS=00b00000000000000000000000000000']
	])('flag word %i', (flags, text) => {
		expect(toDlnaFlagString(flags)).toBe(text);
	});

	it('names seek modes and the conversion indicator', () => {
		expect(['range', 'time', 'both', 'none', 'toString'].map(getDlnaSeekModeFeature)).toEqual([
			'DLNA.ORG_OP=01',
			'DLNA.ORG_OP=10',
			'DLNA.ORG_OP=11',
			'DLNA.ORG_OP=00',
			'DLNA.ORG_OP=00'
		]);
		expect([true, false].map(getDlnaTranscodeFeature)).toEqual(['DLNA.ORG_CI=1', 'DLNA.ORG_CI=0']);
	});
});
