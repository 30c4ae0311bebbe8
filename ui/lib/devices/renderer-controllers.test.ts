// The OpenHome and AVTransport controllers against a loopback stand-in renderer that keeps its playlist
// like a real device and records every action: the action sequences, the fault mapping, the fall-backs
// and the texts the controllers read.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startRendererStandIn } from '../../../scripts/renderer-stand-in.mjs';
import { createHttpClient } from '$lib/platform/http-client';
import { AvTransportController } from './avtransport-controller';
import { audioContentType } from './audio-content-type';
import {
	MEDIA_SERVER_DEVICE_TYPE,
	OPENHOME_SOURCE_DEVICE_TYPE,
	AVTRANSPORT_RENDERER_DEVICE_TYPE
} from './device-types';
import { decodeIdArray, OpenHomeController } from './openhome-controller';
import { parseProtocolList } from './protocol-entries';
import { createRendererController } from './renderer-controller';
import { createUpnpTransport } from './upnp-client';
import { formatUpnpTime, parseUpnpTime } from './upnp-time';

type StandIn = Awaited<ReturnType<typeof startRendererStandIn>>;

const http = createUpnpTransport(createHttpClient((url, init) => fetch(url, init)));
const extraOptions = {
	deviceType: OPENHOME_SOURCE_DEVICE_TYPE,
	device: 'desk-1',
	player: 'Halvix-UPnP',
	playlist: 'CurrentQueue'
};

const tracks = [
	{ trackId: 't1', href: 'http://lan/1.flac', title: 'One', codec: 'FLAC', container: 'FLAC' },
	{ trackId: 't2', href: 'http://lan/2.mp3', title: 'Two', codec: 'MPEG 1 Layer 3', container: 'MPEG' },
	{ trackId: 't3', href: 'http://lan/3.m4a?x=1', title: 'Three' }
];

let standIn: StandIn;
afterEach(() => standIn?.close());

async function openHome(options: Parameters<typeof startRendererStandIn>[0] = {}) {
	standIn = await startRendererStandIn(options);
	return createRendererController({
		http,
		address: standIn.url,
		deviceType: OPENHOME_SOURCE_DEVICE_TYPE,
		extraOptions
	}) as OpenHomeController;
}

const sent = (): Record<string, string>[] => standIn.actions.map(({ action, args }) => ({ action, ...args }));
const protocolOf = (metadata: string) => /protocolInfo="([^"]*)"/.exec(metadata)?.[1];

describe('createRendererController', () => {
	it('picks the controller by device type and refuses any other type', () => {
		const make = (deviceType: string) =>
			createRendererController({ http, address: 'http://lan/desc.xml', deviceType });
		expect(make(OPENHOME_SOURCE_DEVICE_TYPE)).toBeInstanceOf(OpenHomeController);
		expect(make(AVTRANSPORT_RENDERER_DEVICE_TYPE)).toBeInstanceOf(AvTransportController);
		expect(() => make(MEDIA_SERVER_DEVICE_TYPE)).toThrow(
			`Unsupported deviceType: ${MEDIA_SERVER_DEVICE_TYPE}`
		);
	});
});

describe('OpenHome playlist replacement', () => {
	it('stops, clears, chains the inserts and starts the track at the index', async () => {
		const controller = await openHome();
		await controller.setPlaylist(tracks, 1);
		const inserts = sent().filter(({ action }) => action === 'Insert');
		expect(sent().map(({ action }) => action)).toEqual([
			'Stop',
			'DeleteAll',
			'Insert',
			'Insert',
			'Insert',
			'SeekId',
			'Play'
		]);
		expect(inserts.map(({ AfterId, Uri }) => [AfterId, Uri])).toEqual([
			['0', tracks[0].href],
			['1', tracks[1].href],
			['2', tracks[2].href]
		]);
		expect(sent().find(({ action }) => action === 'SeekId')).toEqual({ action: 'SeekId', Value: '2' });
		// Each track is announced as what it is, and carries who put it there.
		expect(inserts.map(({ Metadata }) => protocolOf(Metadata))).toEqual([
			'http-get:*:audio/flac:DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=41500000000000000000000000000000',
			'http-get:*:audio/mpeg:DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=41500000000000000000000000000000',
			'http-get:*:audio/mp4:DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=41500000000000000000000000000000'
		]);
		expect(await controller.getMediaInfo()).toMatchObject({
			current: { title: 'Two', href: tracks[1].href },
			player: 'Halvix-UPnP',
			playlist: 'CurrentQueue',
			device: 'desk-1'
		});
		expect(await controller.getTransportInfo()).toEqual({
			CurrentTransportState: 'PLAYING',
			CurrentTransportStatus: 'OK',
			CurrentSpeed: '1'
		});
	});

	it('inserts without starting when autoPlay is off', async () => {
		const controller = await openHome();
		await controller.setPlaylist(tracks, 0, false);
		expect(sent().map(({ action }) => action)).toEqual(['Stop', 'DeleteAll', 'Insert', 'Insert', 'Insert']);
	});

	it('reports a failing insert as a failure, leaves the tracks before it and starts nothing', async () => {
		const controller = await openHome();
		standIn.failAction('Insert', 800);
		await expect(controller.setPlaylist(tracks)).rejects.toThrow(
			'AVTransportError: 800 - Unknown error - No description available'
		);
		expect(sent().map(({ action }) => action)).toEqual(['Stop', 'DeleteAll', 'Insert']);
	});

	it('for an empty list checks up to five times that the playlist is empty', async () => {
		const controller = await openHome();
		standIn.preload({ ids: [4] });
		standIn.ignoreAction('DeleteAll');
		await controller.setPlaylist([]);
		expect(sent().map(({ action }) => action)).toEqual([
			'Stop',
			'DeleteAll',
			...Array.from({ length: 5 }, () => ['IdArray', 'DeleteAll']).flat()
		]);
	});

	it('appends after the last id of the playlist', async () => {
		const controller = await openHome();
		standIn.preload({ ids: [5, 9] });
		await controller.addToPlaylist(tracks.slice(0, 2));
		expect(
			sent()
				.filter(({ action }) => action === 'Insert')
				.map(({ AfterId }) => AfterId)
		).toEqual(['9', '10']);
	});
});

describe('OpenHome readings', () => {
	it('reads the playlist ids and the current one', async () => {
		const controller = await openHome();
		standIn.preload({ ids: [1, 2], currentId: 2 });
		expect(await controller.getPlaylist()).toEqual({ ids: [1, 2], token: '2', currentId: 2 });
		standIn.preload({ currentId: 7 });
		expect((await controller.getPlaylist()).currentId).toBe(0);
		expect(await controller.getMediaInfo()).toEqual({ current: null, player: '', playlist: '', device: '' });
	});

	it.each([
		['Buffering', 'TRANSITIONING'],
		['Paused', 'PAUSED_PLAYBACK'],
		['Waiting', 'STOPPED']
	])('maps the transport state %s to %s', async (state, mapped) => {
		const controller = await openHome();
		standIn.preload({ state });
		expect((await controller.getTransportInfo()).CurrentTransportState).toBe(mapped);
	});

	it('reads the position from the Time service', async () => {
		const controller = await openHome();
		await controller.seek(65.8);
		expect(sent().at(-1)).toEqual({ action: 'SeekSecondAbsolute', Value: '65', StreamId: '0' });
		expect(await controller.getPositionInfo()).toMatchObject({
			RelTime: '00:01:05',
			TrackDuration: '00:03:00',
			Seconds: '65'
		});
	});

	it('reads the protocol list into protocol entries', async () => {
		const controller = await openHome();
		expect(await controller.getSupportedProtocols()).toEqual([
			{ protocol: 'http-get', network: '*', contentFormat: 'audio/flac', additionalInfo: '*' },
			{ protocol: 'http-get', network: '*', contentFormat: 'audio/mpeg', additionalInfo: '*' }
		]);
	});

	it('falls back to RenderingControl for the volume of a device without the Volume service', async () => {
		const controller = await openHome({ withVolume: false });
		await controller.setVolume(55);
		expect(await controller.getVolume()).toEqual({ volume: 55 });
		expect(sent().map(({ action }) => action)).toEqual(['SetVolume', 'GetVolume']);
		expect(sent()[0]).toEqual({
			action: 'SetVolume',
			InstanceID: '0',
			Channel: 'Master',
			DesiredVolume: '55'
		});
	});

	it('seeks to the id at a position, and sends nothing for a position without one', async () => {
		const controller = await openHome();
		standIn.preload({ ids: [3, 8] });
		await controller.seekIndex(1);
		await controller.seekIndex(5);
		expect(sent().filter(({ action }) => action !== 'IdArray' && action !== 'Id')).toEqual([
			{ action: 'SeekId', Value: '8' },
			{ action: 'Play' }
		]);
	});
});

describe('AVTransport', () => {
	async function avTransport() {
		standIn = await startRendererStandIn({ kind: 'avtransport' });
		return createRendererController({
			http,
			address: standIn.url,
			deviceType: AVTRANSPORT_RENDERER_DEVICE_TYPE
		}) as AvTransportController;
	}
	const options = { contentType: 'audio/flac', player: 'Halvix-UPnP' };

	it('loads with instance 0 and plays, and reads no next item from NOT_IMPLEMENTED', async () => {
		const controller = await avTransport();
		await controller.load(tracks[0].href, tracks[0], { ...options, autoplay: true });
		expect(sent().map(({ action, InstanceID, Speed }) => [action, InstanceID, Speed])).toEqual([
			['SetAVTransportURI', '0', undefined],
			['Play', '0', '1']
		]);
		const info = await controller.getMediaInfo();
		expect(info.current).toMatchObject({ title: 'One', href: tracks[0].href, player: 'Halvix-UPnP' });
		expect(info.next).toBeUndefined();
		expect(info.NextURIMetaData).toBeUndefined();
		expect(await controller.getDuration()).toBe(180);
	});

	it('loads the next track as the current one on a renderer that answers 501', async () => {
		const controller = await avTransport();
		standIn.failAction('SetNextAVTransportURI', 501);
		await controller.loadNext(tracks[1].href, tracks[1], options);
		expect(sent().map(({ action }) => action)).toEqual(['SetNextAVTransportURI', 'SetAVTransportURI']);
		standIn.failAction('SetNextAVTransportURI', 718);
		await expect(controller.loadNext(tracks[1].href, tracks[1], options)).rejects.toMatchObject({
			code: 'AVT_718'
		});
	});

	it("reads the sink's protocol list into protocol entries", async () => {
		const controller = await avTransport();
		expect(await controller.getSupportedProtocols()).toEqual([
			{ protocol: 'http-get', network: '*', contentFormat: 'audio/flac', additionalInfo: '*' },
			{ protocol: 'http-get', network: '*', contentFormat: 'audio/mpeg', additionalInfo: 'DLNA.ORG_PN=MP3' }
		]);
	});

	it('seeks to the relative time', async () => {
		const controller = await avTransport();
		await controller.seek(3725.9);
		expect(sent()[0]).toEqual({ action: 'Seek', InstanceID: '0', Unit: 'REL_TIME', Target: '01:02:05' });
	});
});

describe('texts', () => {
	it.each([
		[3725.9, '01:02:05'],
		[-5, '00:00:00'],
		[360000, '100:00:00']
	])('formatUpnpTime(%s) is %s', (seconds, text) => expect(formatUpnpTime(seconds)).toBe(text));

	it.each([
		['01:02:05', 3725],
		['0:00:07  ', 7],
		['', 0],
		['24:00:00', Number.NaN],
		['00:60:00', Number.NaN],
		['00:01:05.500', Number.NaN]
	])('parseUpnpTime(%j) is %s', (text, seconds) => expect(parseUpnpTime(text)).toBe(seconds));

	it.each([
		[
			'http-get:*:audio/flac:*',
			[{ protocol: 'http-get', network: '*', contentFormat: 'audio/flac', additionalInfo: '*' }]
		],
		[
			'http-get:*:audio/mpeg:DLNA.ORG_PN=MP3:extra,rtsp-rtp-udp:*',
			[
				{
					protocol: 'http-get',
					network: '*',
					contentFormat: 'audio/mpeg',
					additionalInfo: 'DLNA.ORG_PN=MP3'
				},
				{ protocol: 'rtsp-rtp-udp', network: '*' }
			]
		],
		['http-get', [{ protocol: 'http-get' }]],
		['', []]
	])('reads the protocol list %j', (text, entries) => expect(parseProtocolList(text)).toStrictEqual(entries));

	it.each([
		['AAAAAQAAAAI=', [1, 2]],
		['', []],
		[' 5 9 ', [5, 9]],
		['1234', [1234]]
	])('decodes the id array %j', (text, ids) => expect(decodeIdArray(text)).toEqual(ids));

	it.each([
		[{ codec: 'FLAC', container: 'Ogg' }, 'audio/flac'],
		[{ codec: 'MPEG-4/AAC', container: 'M4A/mp42/isom' }, 'audio/mp4'],
		[{ codec: 'Vorbis I', container: 'Ogg' }, 'audio/ogg'],
		[{ codec: 'PCM', container: 'WAVE' }, 'audio/wav'],
		[{ href: 'http://lan/MediaItems/12.mp3' }, 'audio/mpeg'],
		[{ href: 'http://lan/stream?id=7' }, undefined]
	])('announces %j as %s', (track, type) => expect(audioContentType(track)).toBe(type));
});
