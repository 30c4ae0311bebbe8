// What the player widgets show: short time labels, the track length and the format line.
import { describe, expect, it } from 'vitest';
import type { PlayerStateRecord, QueueEntry } from '$lib/playback';
import { clampSeek, lengthLabel, metadataLine, shortTimeLabel, trackLengthSeconds } from './player-view';

const state = (fields: Partial<PlayerStateRecord> = {}): PlayerStateRecord => ({
	forceControlsDisabled: false,
	currentTrack: 0,
	RelTime: '00:00',
	TrackDuration: '00:00',
	volume: 100,
	...fields
});
const entry = (fields: Partial<QueueEntry> = {}): QueueEntry => ({ trackId: 't', index: 0, ...fields });

describe('time labels', () => {
	it.each([
		['00:01:05', '01:05'],
		['01:03:25', '01:03:25'],
		['00:00', '00']
	])('%s shows as %s', (text, label) => expect(shortTimeLabel(text)).toBe(label));

	it.each([
		['a 4000 s entry', entry({ duration: 4000 }), state(), '01:06:40'],
		['a 205 s entry', entry({ duration: 205 }), state(), '03:25'],
		['an entry without length', entry(), state({ TrackDuration: '00:02:10' }), '02:10'],
		['a track whose length could not be read', entry({ duration: NaN }), state(), ''],
		// As the stored queue brings it back: JSON holds no NaN.
		['the same track restored', entry({ duration: null as unknown as number }), state(), '']
	])('the length of %s shows as %o', (_, current, player, label) =>
		expect(lengthLabel(current, player)).toBe(label)
	);

	it('takes the player length when the entry has none, and seeks within it', () => {
		expect(trackLengthSeconds(entry({ duration: 0 }), state({ TrackDuration: '00:01:00' }))).toBe(60);
		expect([clampSeek(-5, 60), clampSeek(70, 60), clampSeek(30, 60), clampSeek(30, 0)]).toEqual([
			0, 60, 30, 0
		]);
	});
});

describe('the format line', () => {
	it.each([
		[entry({ codec: 'MPEG 1 Layer 3', sampleRate: 44100, bitRate: 320000 }), 'MP3 - 44.1KHz - 320Kbits'],
		[entry({ codec: 'FLAC', sampleRate: 96000, bitRate: 2116999 }), 'FLAC - 96.0KHz - 2116Kbits'],
		[entry({ codec: 'AAC' }), 'AAC - 0.0KHz - 0Kbits'],
		[undefined, '']
	])('%j reads %j', (current, line) => expect(metadataLine(current)).toBe(line));
});
