// The ContentDirectory walker over a stand-in client: the fixed pages of a folder walk, a failed page failing
// the walk, depth first to the chosen level, and a track walk of one request per container.
import { describe, expect, it, vi } from 'vitest';
import type { UpnpDeviceClient } from '$lib/devices/upnp-client';
import { createDlnaBrowser } from './dlna-browser';

type Node = { id: string; class: string; children?: Node[]; url?: string };

const tree: Node[] = [
	{
		id: 'a',
		class: 'object.container.album.musicAlbum',
		children: [
			{ id: 'a1', class: 'object.item.audioItem.musicTrack', url: 'http://s/MediaItems/1.flac' },
			{
				id: 'a-cd2',
				class: 'object.container.storageFolder',
				children: [{ id: 'a2', class: 'object.item.audioItem.musicTrack', url: 'http://s/MediaItems/2.flac' }]
			}
		]
	},
	{
		id: 'b',
		class: 'object.container.storageFolder',
		children: [{ id: 'b-x', class: 'object.container.album.musicAlbum' }]
	}
];

function find(nodes: Node[], id: string): Node | undefined {
	for (const node of nodes) {
		if (node.id === id) return node;
		const below = find(node.children ?? [], id);
		if (below) return below;
	}
}

function didlOf(parent: string, nodes: Node[]): string {
	const body = nodes
		.map((n) =>
			n.url
				? `<item id="${n.id}" parentID="${parent}"><dc:title>${n.id}</dc:title><upnp:class>${n.class}</upnp:class><res size="10">${n.url}</res></item>`
				: `<container id="${n.id}" parentID="${parent}"><dc:title>${n.id}</dc:title><upnp:class>${n.class}</upnp:class></container>`
		)
		.join('');
	return `<DIDL-Lite xmlns:dc="dc" xmlns:upnp="upnp">${body}</DIDL-Lite>`;
}

function standIn({ failPage }: { failPage?: number } = {}) {
	const callAction = vi.fn(async (_service: string, _action: string, args: Record<string, unknown>) => {
		const start = Number(args.StartingIndex);
		if (start === failPage) throw new Error('ETIMEDOUT');
		const children = args.ObjectID === '0' ? tree : (find(tree, String(args.ObjectID))?.children ?? []);
		return {
			Result: didlOf(String(args.ObjectID), children.slice(start, start + Number(args.RequestedCount)))
		};
	});
	return { client: { callAction } as unknown as UpnpDeviceClient, callAction };
}

const walk = async <T>(items: AsyncIterable<T>) => {
	const all: T[] = [];
	for await (const item of items) all.push(item);
	return all;
};

describe('iterateFolders', () => {
	it('asks 20 pages of 100 per container and goes depth first', async () => {
		const { client, callAction } = standIn();
		const browser = createDlnaBrowser({ deviceClient: client, libraryId: 'lib' });
		const folders = await walk(browser.iterateFolders({ objectId: '0' }));
		expect(folders.map((f) => [f.id, f.level, f.parentID])).toEqual([
			['a', 1, '0'],
			['a-cd2', 2, 'a'],
			['b', 1, '0'],
			['b-x', 2, 'b']
		]);
		const pages = callAction.mock.calls
			.filter(([, , args]) => args.ObjectID === '0')
			.map(([, , args]) => args);
		expect(pages.map((args) => args.StartingIndex)).toEqual(Array.from({ length: 20 }, (_, i) => i * 100));
		expect(pages[0]).toEqual({
			ObjectID: '0',
			BrowseFlag: 'BrowseDirectChildren',
			Filter: '*',
			StartingIndex: 0,
			RequestedCount: 100,
			SortCriteria: ''
		});
	});

	it('fails with the page that could not be read, leaving no folder out unsaid', async () => {
		const { client, callAction } = standIn({ failPage: 100 });
		const browser = createDlnaBrowser({ deviceClient: client, libraryId: 'lib' });
		await expect(walk(browser.iterateFolders({ objectId: '0' }))).rejects.toThrow(
			'DLNA listing of container 0 from entry 100 failed: ETIMEDOUT'
		);
		// Nothing is asked after the failed page.
		expect(callAction.mock.calls.map(([, , args]) => args.StartingIndex)).toEqual([0, 100]);
	});

	it('yields only the folder class and stops at the level asked', async () => {
		const browser = createDlnaBrowser({ deviceClient: standIn().client, libraryId: 'lib' });
		const albums = await walk(browser.iterateFolders({ folderClass: 'object.container.album.musicAlbum' }));
		expect(albums.map((f) => f.id)).toEqual(['a', 'b-x']);
		const top = await walk(browser.iterateFolders({ maxLevel: 1 }));
		expect(top.map((f) => f.id)).toEqual(['a', 'b']);
	});
});

describe('iterate', () => {
	it('yields the items and folders below a container with their res values, one request of 200 each', async () => {
		const { client, callAction } = standIn();
		const browser = createDlnaBrowser({ deviceClient: client, libraryId: 'lib' });
		const entries = await walk(browser.iterate({ objectId: 'a' }));
		expect(entries.map((e) => e.id)).toEqual(['a1', 'a-cd2', 'a2']);
		expect(entries[0]).toMatchObject({ href: 'http://s/MediaItems/1.flac', size: 10, libraryId: 'lib' });
		expect(entries[2]).toMatchObject({ parent: { id: 'a-cd2' } });
		expect(callAction.mock.calls.map(([, , args]) => [args.ObjectID, args.RequestedCount])).toEqual([
			['a', 200],
			['a-cd2', 200]
		]);
	});
});
