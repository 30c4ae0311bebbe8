// The folder command wrappers: the scan hands over every channel record in order with the counts, and both
// reject with the native text.
import { afterEach, expect, it } from 'vitest';
import { installFakeHost, type FakeHost } from './native/fake-host';
import { allowFolder, scanFilesystem, type ScannedFolder } from './fs-scan';

let host: FakeHost | undefined;
afterEach(() => host?.uninstall());

const folder = (path: string): ScannedFolder => ({
	id: path,
	title: path.split('/').pop()!,
	path,
	items: [{ id: `${path}/1.flac`, title: '1.flac', path: `${path}/1.flac` }]
});

it('collects the folders sent before the answer, passing each to onFolder as it comes', async () => {
	const sent = [folder('/m/A'), folder('/m/A/B')];
	host = installFakeHost({
		scan_filesystem: ({ onEvent }) => {
			const { __channel } = onEvent as { __channel: number };
			for (const record of sent) host!.send(__channel, record);
			return { total_folders: 2, total_files: 2 };
		}
	});
	const seen: string[] = [];
	const scan = await scanFilesystem({ rootPath: '/m', onFolder: (f) => seen.push(f.id) });
	expect(scan).toEqual({ folders: sent, total_folders: 2, total_files: 2 });
	expect(seen).toEqual(['/m/A', '/m/A/B']);
	expect(host.calls[0].args).toEqual({ rootPath: '/m', onEvent: { __channel: expect.any(Number) } });
});

it('rejects a failed walk with its text, whatever records came before', async () => {
	host = installFakeHost({
		scan_filesystem: ({ onEvent }) => {
			host!.send((onEvent as { __channel: number }).__channel, folder('/m/A'));
			throw 'Permission denied (os error 13)';
		}
	});
	await expect(scanFilesystem({ rootPath: '/m' })).rejects.toBe('Permission denied (os error 13)');
});

it('allowFolder resolves with null once the folder is granted', async () => {
	host = installFakeHost({ allow_folder: () => null });
	await expect(allowFolder({ path: '/music' })).resolves.toBeNull();
	expect(host.calls).toEqual([{ cmd: 'allow_folder', args: { path: '/music' } }]);
});

it('allowFolder rejects with the native text', async () => {
	host = installFakeHost({
		allow_folder: () => {
			throw 'cannot allow a folder that is not an absolute path: "music"';
		}
	});
	await expect(allowFolder({ path: 'music' })).rejects.toBe(
		'cannot allow a folder that is not an absolute path: "music"'
	);
});
